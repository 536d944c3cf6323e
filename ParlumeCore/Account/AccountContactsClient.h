#pragma once

// The account's contact book on the relay: each contact of the account as its own entry, sealed
// so that only the account's devices can open it. The devices of one account hold the same
// identity and the same device UUID, so they derive the same key for a contact; the relay and
// every other account see only boxes.

#include <QByteArray>
#include <QCoroTask>
#include <QUuid>

#include <optional>
#include <set>

#include "ParlumeCore/Account/ConversationSettings.h"
#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Crypto/SecretBox.h"
#include "ParlumeCore/Relay/RelayConfiguration.h"
#include "ParlumeCore/Relay/RelayDoor.h"
#include "ParlumeCore/Relay/RelayRequestSender.h"

namespace parlume {

// An immutable value: build one whenever needed, share it freely. Each operation is one request.
struct AccountContactsClient {
    // The answer of a read with a key.
    struct Entry {
        QByteArray packet;
        bool operator==(const Entry&) const = default;
    };
    // The body of a store.
    struct Update {
        QByteArray packet;
        bool operator==(const Update&) const = default;
    };

    // A packet larger than this is never stored and never opened.
    static constexpr qsizetype maximumPacketLength = 16384;

    // This device's way in: its id (bound into every entry's key), its token and the relay base URL.
    RelayDoor door;
    DeviceIdentity identity;

    // Throws what RelayConnection throws for a bad address, device id or token.
    AccountContactsClient(const RelayConfiguration& configuration, const DeviceIdentity& identity);

    // The ids of the contacts stored for the account. Member names that are not UUIDs are skipped.
    QCoro::Task<std::set<QUuid>> contactIDs(CancellationToken cancellation = {}) const;

    // Reads and opens one contact. MessagingError invalidInvitation for this device's own id, an
    // oversized packet or a contact stored under another contact's id; invalidPublicKey for a
    // stored key that is not base64 of 32 bytes; CryptoError for a box that does not open;
    // relayStatus(404) when nothing is stored under the id.
    QCoro::Task<ConversationSettings::Contact> contact(QUuid id, CancellationToken cancellation = {}) const;

    // Seals and stores one contact. The refusals of a contact happen before any request: this
    // device's own id or an oversized packet (invalidInvitation), a bad key (invalidPublicKey).
    QCoro::Task<void> store(ConversationSettings::Contact contact, CancellationToken cancellation = {}) const;

    // GET of the listing without a key, of one entry with one; 40-second time-out, never served
    // from a cache.
    RelayRequest request(std::optional<QUuid> key = std::nullopt) const;

    // The packet of a contact: its JSON sealed under key(contact.id).
    QByteArray seal(const ConversationSettings::Contact& contact) const;

    // The 32-byte key of one contact's entry, wiped when its holder goes.
    secretbox::SecretBytes key(QUuid contactID) const;
};

void to_json(Json& j, const AccountContactsClient::Entry& entry);
void from_json(const Json& j, AccountContactsClient::Entry& entry);
void to_json(Json& j, const AccountContactsClient::Update& update);
void from_json(const Json& j, AccountContactsClient::Update& update);

} // namespace parlume
