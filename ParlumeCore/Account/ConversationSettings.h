#pragma once

// The account's settings as this device keeps them: its relay, this device's id and token, its
// contacts, and the contacts still waiting for the relay to confirm an invitation. The application
// stores them as one JSON document in its keychain item and derives from them the configuration
// of every relay client.
//
// A plain value: every operation works on the value in memory, reads at most the current time and
// takes no lock. The owner copies the value, calls a mutating operation and saves the copy; an
// operation that throws has changed nothing.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Friends/FriendInvitationLink.h"
#include "ParlumeCore/Friends/FriendStatus.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"

namespace parlume {

struct ConversationSettings {
    // One contact of the account; identified by id. The account's contact book seals exactly this
    // JSON.
    struct Contact {
        QUuid id;
        // Standard base64 of the contact device's 32-byte X25519 public key, exactly as received.
        QString publicKey;
        // May be empty.
        QString name;
        // Whole seconds since 1970 at which it was added; absent in pending entries and in contacts
        // that arrived without it.
        std::optional<std::int64_t> addedAt;
        // True when the key was confirmed through an invitation link; absent otherwise.
        std::optional<bool> verifiedByInvitation;

        bool operator==(const Contact&) const = default;

        // The name, or the id as upper-case UUID text when the name is empty.
        QString displayName() const;
    };

    // The relay address as a base URL text.
    QString address;
    QUuid device;
    QString token;
    // Pending contacts, keyed by the invitation id or friend-request id that will confirm them;
    // absent until first used. Travels as an array alternating id text and contact.
    std::optional<std::map<QUuid, Contact>> verifiedInvites;
    // In the order they were added.
    std::vector<Contact> contacts;

    bool operator==(const ConversationSettings&) const = default;

    // ----- Making settings --------------------------------------------------------------------

    // Settings of a fresh device: the canonical text of the relay base URL, the device and token of
    // the configuration, no contacts. Throws what RelayConnection throws.
    static ConversationSettings fromConfiguration(const RelayConfiguration& configuration);

    // Settings of an older single-peer configuration, with that peer as the only contact (added
    // now). Throws what RelayClient's constructor throws: MessagingError invalidServer,
    // invalidConfiguration (device id, token, a peer id that is no UUID or is this device),
    // invalidPublicKey, or the cryptography library's refusal of the key.
    static ConversationSettings fromLegacy(const RelayConfiguration& configuration);

    // The stored settings, or the older single-peer record (recognised by its missing "device"
    // key) migrated. Throws DecodingError naming the offending key (the older record's own error
    // when that one is unreadable too), or what fromLegacy() throws.
    static ConversationSettings decode(QByteArrayView bytes);

    // ----- Relay configurations ---------------------------------------------------------------

    // The account's relay configuration, without a peer. Never fails.
    RelayConfiguration relayConfiguration() const;
    // The same with the contact as peer.
    RelayConfiguration relayConfiguration(const Contact& contact) const;

    // ----- Contacts ---------------------------------------------------------------------------

    // Adds the peer of `configuration` as a contact (its name from peerName), or, with `replacing`,
    // puts it in place of the contact with that id, keeping its addedAt, and its verified mark
    // when the key is unchanged. Throws what RelayClient's constructor throws for this account with
    // that peer, contactAlreadyExists when adding a held id, invalidConfiguration when the
    // replaced id is not held or differs from the new one.
    void addContact(const RelayConfiguration& configuration, std::optional<QUuid> replacing = std::nullopt);

    // Points the settings at another relay or device, keeping the contacts; the pending invites
    // survive only when the address text and the device stay exactly the same. Throws what
    // RelayConnection throws, invalidConfiguration when the new device is one of the contacts.
    void switchRelay(const RelayConfiguration& configuration);

    // Adds a contact that another device of the account shared through the contact book, exactly
    // as received. The same contact already held changes nothing. Throws MessagingError
    // invalidInvitation for this device's own id or a held id with another key, invalidPublicKey
    // for a key that is not base64 of 32 bytes.
    void addLinkedContact(const Contact& contact);
    // The contact book's name for addLinkedContact().
    void mergeContact(const Contact& contact) { addLinkedContact(contact); }

    // ----- Verified invites -------------------------------------------------------------------

    // Before accepting an incoming invitation: records its peer as pending under the invitation id,
    // verified when it was opened from `link`. Throws MessagingError invalidInvitation (peer not
    // UUID text; with a link: an outgoing invitation, another id, key or relay), invalidServer when
    // this account's own address is unusable, and what storeVerifiedInvite() throws.
    void verifyInvitation(const FriendInvitation& invitation, const std::optional<FriendInvitationLink>& link);

    // Before sending a friend request to a search result: records that account as pending under
    // the request's id. Throws what storeVerifiedInvite() throws.
    void verifySearchResult(const FriendSearchResult& result, QUuid requestID);

    // Records {peer, publicKey, name} as pending under `id`. Without `verified`, an entry it
    // replaces keeps its mark. Throws MessagingError invalidInvitation when the peer is this device
    // or its key differs from a held contact's or from the entry under `id`, invalidPublicKey for
    // a key that is not base64 of 32 bytes.
    void storeVerifiedInvite(QUuid id, QUuid peer, const QString& publicKey, const QString& name,
                             std::optional<bool> verified);

    // Drops the pending entry (when the relay call it was recorded for failed). A missing entry is
    // no error; a map emptied this way stays present.
    void removeVerifiedInvite(QUuid id);

    // Turns pending entries into contacts (or into the verified mark of a held contact with the
    // same key) once the relay reports their invitations complete with the same peer and key.
    void acceptVerifiedInvites(const FriendStatus& status);
};

void to_json(Json& j, const ConversationSettings::Contact& contact);
void from_json(const Json& j, ConversationSettings::Contact& contact);
void to_json(Json& j, const ConversationSettings& settings);
void from_json(const Json& j, ConversationSettings& settings);

// The older single-peer stored form: one object of six string keys, all required. Read only to
// migrate it; written by tests and tools that make such a record.
void to_json(Json& j, const RelayConfiguration& configuration);
void from_json(const Json& j, RelayConfiguration& configuration);

} // namespace parlume
