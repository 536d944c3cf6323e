/*
 * Builds, migrates and changes the account's settings in memory. Changing operations run their
 * checks first and write afterwards, so a refused argument leaves the value as it was. A contact
 * arrives at once through addContact() or addLinkedContact(), or in two steps:
 * storeVerifiedInvite() records a pending entry under an invitation or request id, and
 * acceptVerifiedInvites() turns it into a contact when the relay reports that id complete with the
 * same peer and key. Contacts are matched by id throughout, and the key of a held contact changes
 * only through addContact() with `replacing`.
 */
#include "ParlumeCore/Account/ConversationSettings.h"

#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Errors/MessagingError.h"

#include <QDateTime>

#include <algorithm>

namespace parlume {

namespace {

using Contact = ConversationSettings::Contact;

[[noreturn]] void fail(MessagingError::Case c)
{
    throw MessagingError(c);
}

std::int64_t nowUnixSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

// Local state of the account (archive key, inbox state, mutes) is named after the stored address,
// so it is kept in its canonical form: the same relay typed with a trailing "/" or in another form
// must not name other state. An address that cannot be made canonical is kept as it stands rather
// than lost; the relay clients refuse it later with their own error.
QString canonicalAddress(const QString& address)
{
    try {
        return normalizedRelayAddress(address);
    } catch (const MessagingError&) {
        // Only the MessagingError of an unusable address is swallowed here; any other exception
        // still reaches the caller.
        return address;
    }
}

// Returns a mutable iterator because callers write through it. It stays valid only until
// `contacts` grows, so each caller uses it before any push_back.
std::vector<Contact>::iterator findContact(std::vector<Contact>& contacts, const QUuid& id)
{
    return std::find_if(contacts.begin(), contacts.end(), [&](const Contact& c) { return c.id == id; });
}

} // namespace

// ----- JSON -----------------------------------------------------------------------------------

void to_json(Json& j, const Contact& contact)
{
    put(j, "id", contact.id);
    put(j, "publicKey", contact.publicKey);
    put(j, "name", contact.name);
    // An absent value leaves its key out of the object, so for the mark below "absent" and "false"
    // stay different in the stored JSON.
    putOptional(j, "addedAt", contact.addedAt);
    putOptional(j, "verifiedByInvitation", contact.verifiedByInvitation);
}

void from_json(const Json& j, Contact& contact)
{
    contact.id = required<QUuid>(j, "id");
    contact.publicKey = required<QString>(j, "publicKey");
    contact.name = required<QString>(j, "name");
    contact.addedAt = optional<std::int64_t>(j, "addedAt");
    contact.verifiedByInvitation = optional<bool>(j, "verifiedByInvitation");
}

void to_json(Json& j, const ConversationSettings& settings)
{
    put(j, "address", settings.address);
    put(j, "device", settings.device);
    put(j, "token", settings.token);
    putOptional(j, "verifiedInvites", settings.verifiedInvites);
    put(j, "contacts", settings.contacts);
}

// Read in field order: which key is reported missing first decides whether a document is the
// older single-peer record.
void from_json(const Json& j, ConversationSettings& settings)
{
    settings.address = required<QString>(j, "address");
    settings.device = required<QUuid>(j, "device");
    settings.token = required<QString>(j, "token");
    settings.verifiedInvites = optional<std::map<QUuid, Contact>>(j, "verifiedInvites");
    settings.contacts = required<std::vector<Contact>>(j, "contacts");
}

void to_json(Json& j, const RelayConfiguration& configuration)
{
    // The device is stored under "deviceID" here but under "device" in the settings document.
    // decode() tells the two forms apart by that difference, so neither key can be renamed alone.
    put(j, "address", configuration.address);
    put(j, "deviceID", configuration.deviceID);
    put(j, "token", configuration.token);
    put(j, "peerID", configuration.peerID);
    put(j, "peerKey", configuration.peerKey);
    put(j, "peerName", configuration.peerName);
}

void from_json(const Json& j, RelayConfiguration& configuration)
{
    configuration.address = required<QString>(j, "address");
    configuration.deviceID = required<QString>(j, "deviceID");
    configuration.token = required<QString>(j, "token");
    configuration.peerID = required<QString>(j, "peerID");
    configuration.peerKey = required<QString>(j, "peerKey");
    configuration.peerName = required<QString>(j, "peerName");
}

// ----- Contact --------------------------------------------------------------------------------

QString Contact::displayName() const
{
    return name.isEmpty() ? uuidText(id) : name;
}

// ----- Making settings ------------------------------------------------------------------------

ConversationSettings ConversationSettings::fromConfiguration(const RelayConfiguration& configuration)
{
    // The constructor does the validation: it throws on a bad configuration before any settings
    // exist, and it supplies the parsed base URL and device id.
    const RelayConnection connection(configuration);
    ConversationSettings settings;
    // The same fully encoded form that verifyInvitation() compares an invitation link's address
    // with.
    settings.address = connection.base.toString(QUrl::FullyEncoded);
    settings.device = connection.device;
    settings.token = configuration.token;
    return settings;
}

ConversationSettings ConversationSettings::fromLegacy(const RelayConfiguration& configuration)
{
    // Checks the old record's peer as well as its device, and yields both ids parsed from their
    // text.
    const RelayPeerConnection client(configuration);
    ConversationSettings settings;
    settings.address = canonicalAddress(configuration.address);
    settings.device = client.device;
    settings.token = configuration.token;
    // The old record holds no time of adding, so the moment of migration stands in for it. The
    // verified mark stays absent because nothing in the record says how the key was confirmed.
    settings.contacts.push_back(
        Contact{client.peer, configuration.peerKey, configuration.peerName, nowUnixSeconds(), std::nullopt});
    return settings;
}

ConversationSettings ConversationSettings::decode(QByteArrayView bytes)
{
    // Parsed outside the try block: text that is not JSON fails at once and is not taken for an
    // older record, and the parsed document can be decoded a second time below.
    const Json document = parseJson(bytes);
    try {
        // An older record such as {"address", "deviceID", "token", "peerID", ...} passes the read
        // of "address" and then fails with missingKey for "device", which is the one error that
        // leads on to the migration. A document that lacks "address" too fails on that key first
        // and is rethrown.
        auto settings = Codec<ConversationSettings>::decode(document);
        settings.address = canonicalAddress(settings.address);
        return settings;
    } catch (const DecodingError& error) {
        // Only a document without any "device" member is the older record; a null or malformed
        // device id is an error of the settings themselves.
        const bool olderRecord = error.kind() == DecodingError::Kind::missingKey && error.key() == "device" &&
                                 document.is_object() && !document.contains("device");
        if (!olderRecord) throw;
    }
    // Runs after the handler has ended, so an unreadable older record reports its own missing key
    // rather than the one caught above.
    return fromLegacy(Codec<RelayConfiguration>::decode(document));
}

// ----- Relay configurations -------------------------------------------------------------------

RelayConfiguration ConversationSettings::relayConfiguration() const
{
    RelayConfiguration configuration;
    configuration.address = address;
    configuration.deviceID = uuidText(device);
    configuration.token = token;
    configuration.peerID.clear();
    configuration.peerKey.clear();
    configuration.peerName.clear();
    return configuration;
}

RelayConfiguration ConversationSettings::relayConfiguration(const Contact& contact) const
{
    RelayConfiguration configuration = relayConfiguration();
    // The name is passed on as stored, even when empty; the fallback to the id belongs to
    // displayName() alone.
    configuration.peerID = uuidText(contact.id);
    configuration.peerKey = contact.publicKey;
    configuration.peerName = contact.name;
    return configuration;
}

// ----- Contacts -------------------------------------------------------------------------------

void ConversationSettings::addContact(const RelayConfiguration& configuration, std::optional<QUuid> replacing)
{
    // Only the peer's id and key are taken from the argument. Address, device and token come from
    // these settings, so the peer is checked against this account, including that it is not this
    // very device, whatever else the caller filled in.
    RelayConfiguration checked = relayConfiguration();
    checked.peerID = configuration.peerID;
    checked.peerKey = configuration.peerKey;
    const RelayPeerConnection client(checked);

    Contact contact{client.peer, configuration.peerKey, configuration.peerName, std::nullopt, std::nullopt};
    if (!replacing) {
        // A held id is refused even when key and name are identical; changing a held contact
        // requires `replacing`.
        if (findContact(contacts, contact.id) != contacts.end()) fail(MessagingError::Case::contactAlreadyExists);
        contact.addedAt = nowUnixSeconds();
        contacts.push_back(std::move(contact));
        return;
    }

    // Replacing renews the key or name of one contact and cannot turn it into another: with
    // `replacing` = A and a configuration for peer B the call fails, even if both are held.
    if (*replacing != contact.id) fail(MessagingError::Case::invalidConfiguration);
    const auto old = findContact(contacts, *replacing);
    if (old == contacts.end()) fail(MessagingError::Case::invalidConfiguration);
    // Carried over before the old entry is overwritten in place, which also keeps the contact's
    // position in the list.
    contact.addedAt = old->addedAt;
    // A new key was never confirmed by an invitation.
    if (old->publicKey == contact.publicKey) contact.verifiedByInvitation = old->verifiedByInvitation;
    *old = std::move(contact);
}

void ConversationSettings::switchRelay(const RelayConfiguration& configuration)
{
    const RelayConnection connection(configuration);
    // The account's own device must not appear among its contacts, the rule addLinkedContact() and
    // storeVerifiedInvite() keep from the other side. It is checked before the first assignment,
    // so a refusal leaves relay, token and pending invites untouched.
    if (findContact(contacts, connection.device) != contacts.end()) fail(MessagingError::Case::invalidConfiguration);
    // Pending invites were recorded for invitations on this relay and device only.
    if (configuration.address != address || connection.device != device) verifiedInvites.reset();
    address = configuration.address;
    device = connection.device;
    token = configuration.token;
}

void ConversationSettings::addLinkedContact(const Contact& contact)
{
    if (contact.id == device) fail(MessagingError::Case::invalidInvitation);
    // Runs before the lookup, so a malformed key is reported as such even when the id is already
    // held.
    DeviceIdentity::validatePublicKey(contact.publicKey);
    const auto existing = findContact(contacts, contact.id);
    if (existing != contacts.end()) {
        // The held entry wins: a different name, date or mark in the shared copy is not merged
        // into it.
        if (existing->publicKey == contact.publicKey) return;
        fail(MessagingError::Case::invalidInvitation);
    }
    contacts.push_back(contact);
}

// ----- Verified invites -----------------------------------------------------------------------

void ConversationSettings::verifyInvitation(const FriendInvitation& invitation,
                                            const std::optional<FriendInvitationLink>& link)
{
    const auto peer = parseUuidStrict(invitation.peer);
    if (!peer) fail(MessagingError::Case::invalidInvitation);
    if (link) {
        // A link is issued by the inviter, so it can only vouch for an invitation this device
        // received. The checks that follow tie it to the same invitation id, the same key and this
        // account's relay; one mismatch refuses the whole invitation.
        if (invitation.outgoing) fail(MessagingError::Case::invalidInvitation);
        if (link->id != invitation.id) fail(MessagingError::Case::invalidInvitation);
        if (link->inviterKey != invitation.publicKey) fail(MessagingError::Case::invalidInvitation);
        if (link->address != relayBaseURL(address).toString(QUrl::FullyEncoded))
            fail(MessagingError::Case::invalidInvitation);
    }
    // Without a link the mark is passed as absent, not as false, which lets storeVerifiedInvite()
    // keep a mark set earlier.
    storeVerifiedInvite(invitation.id, *peer, invitation.publicKey, invitation.name,
                        link ? std::optional<bool>(true) : std::nullopt);
}

void ConversationSettings::verifySearchResult(const FriendSearchResult& result, QUuid requestID)
{
    // The request id takes the place of an invitation id as the map key; acceptVerifiedInvites()
    // later looks it up by the id the relay reports.
    storeVerifiedInvite(requestID, result.id, result.publicKey, result.pseudo, std::nullopt);
}

void ConversationSettings::storeVerifiedInvite(QUuid id, QUuid peer, const QString& publicKey, const QString& name,
                                               std::optional<bool> verified)
{
    if (peer == device) fail(MessagingError::Case::invalidInvitation);
    // A held contact with the same key passes: its pending entry can still bring it the verified
    // mark once the invitation completes.
    if (const auto held = findContact(contacts, peer); held != contacts.end() && held->publicKey != publicKey)
        fail(MessagingError::Case::invalidInvitation);
    // Remembers the mark of an entry about to be replaced. If an invitation was first opened from
    // a link (true) and is then recorded again without one (absent), the new entry keeps true.
    std::optional<bool> previousMark;
    if (verifiedInvites) {
        if (const auto entry = verifiedInvites->find(id); entry != verifiedInvites->end()) {
            if (entry->second.id != peer || entry->second.publicKey != publicKey)
                fail(MessagingError::Case::invalidInvitation);
            previousMark = entry->second.verifiedByInvitation;
        }
    }
    // The last check that can refuse the entry comes before the map is created, so a bad key does
    // not leave an empty map behind where there was none.
    DeviceIdentity::validatePublicKey(publicKey);

    if (!verifiedInvites) verifiedInvites.emplace();
    (*verifiedInvites)[id] = Contact{peer, publicKey, name, std::nullopt, verified ? verified : previousMark};
}

void ConversationSettings::removeVerifiedInvite(QUuid id)
{
    if (verifiedInvites) verifiedInvites->erase(id);
}

void ConversationSettings::acceptVerifiedInvites(const FriendStatus& status)
{
    if (!verifiedInvites || verifiedInvites->empty()) return;
    for (const FriendInvitation& invitation : status.invites) {
        if (!invitation.complete) continue;
        // Invitations this device recorded nothing for are skipped, so a relay's report alone does
        // not create a contact.
        const auto entry = verifiedInvites->find(invitation.id);
        if (entry == verifiedInvites->end()) continue;
        const Contact& pending = entry->second;
        const auto peer = parseUuidStrict(invitation.peer);
        // The relay confirmed someone else, or another key: the trust recorded here does not apply.
        if (!peer || *peer != pending.id || invitation.publicKey != pending.publicKey) continue;

        if (const auto held = findContact(contacts, pending.id); held != contacts.end()) {
            // Comparing the optional with true treats both an absent mark and false as
            // unconfirmed. If the held contact has another key by now, it stays unchanged and the
            // pending entry is simply dropped.
            if (held->publicKey == pending.publicKey && pending.verifiedByInvitation == true)
                held->verifiedByInvitation = true;
        } else {
            Contact contact = pending;
            // Dates the contact from the confirmation, not from when the invitation was recorded.
            contact.addedAt = nowUnixSeconds();
            contacts.push_back(std::move(contact));
        }
        // Must come last, because `pending` refers into this entry. The loop runs over the relay's
        // list and not over the map, so erasing does not disturb it, and a repeated invitation id
        // finds nothing the second time.
        verifiedInvites->erase(entry);
    }
}

} // namespace parlume
