/*
 * Lists, reads and writes the sealed contact entries of one account over the relay. Each public
 * operation hands a copy of the client to a free coroutine, which builds a request, awaits the
 * door and, for reads, decodes the body. A store checks, seals and then sends, while a read
 * receives, opens and then checks, so the same size, own-id and key rules hold in both directions.
 * The key of an entry is derived from the identity, the device id and the contact id, so devices
 * sharing the book must agree on all three.
 */
#include "ParlumeCore/Account/AccountContactsClient.h"

#include "ParlumeCore/Build/BuildConstants.h"
#include "ParlumeCore/Crypto/Hpke.h"
#include "ParlumeCore/Crypto/SecretBox.h"
#include "ParlumeCore/Errors/MessagingError.h"

#include <map>

namespace parlume {

using namespace std::chrono_literals;

namespace {

// The request query and the key derivation share this spelling. Another case or added braces would
// derive other keys, and boxes already stored would no longer open.
QString lowerUuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toLower();
}

// The key text of a contact: base64 of exactly 32 bytes (invalidPublicKey otherwise), which the
// key library must accept as an X25519 public key (its own error otherwise).
void checkContactKey(const QString& keyText)
{
    // Must come first: it refuses text that does not decode, and the next line dereferences the
    // decoded value without testing it.
    DeviceIdentity::validatePublicKey(keyText);
    // The parsed key is thrown away; the call is here for the exception it raises.
    hpke::PublicKey::fromRawRepresentation(*decodeBase64Strict(QStringView(keyText)));
}

QCoro::Task<std::set<QUuid>> listContacts(AccountContactsClient client, CancellationToken cancellation)
{
    const QByteArray body = co_await client.door.send(client.request(), std::move(cancellation));
    // The revisions are not used, but a value that cannot be decoded as an integer fails the whole
    // listing, unlike a name that is not a UUID.
    const auto listing = decodeJson<std::map<QString, std::int64_t>>(body);
    std::set<QUuid> ids;
    for (const auto& [name, revision] : listing) {
        if (const auto id = parseUuidStrict(QStringView(name))) ids.insert(*id);
    }
    co_return ids;
}

QCoro::Task<ConversationSettings::Contact> readContact(AccountContactsClient client, QUuid id,
                                                       CancellationToken cancellation)
{
    const QByteArray body = co_await client.door.send(client.request(id), std::move(cancellation));
    const auto entry = decodeJson<AccountContactsClient::Entry>(body);
    // Tested before opening, so an oversized box costs no decryption. A packet of exactly 16384
    // bytes passes; one of 16385 is refused.
    if (entry.packet.size() > AccountContactsClient::maximumPacketLength || id == client.door.device())
        throw MessagingError(MessagingError::Case::invalidInvitation);
    // The derived key is a temporary that lives until the end of this statement, so its bytes stay
    // valid during the call.
    const QByteArray plaintext = secretbox::open(client.key(id).bytes(), entry.packet);
    auto contact = decodeJson<ConversationSettings::Contact>(plaintext);
    // A box moved under another key would not open; this catches a device that sealed a contact
    // under the wrong id.
    if (contact.id != id) throw MessagingError(MessagingError::Case::invalidInvitation);
    checkContactKey(contact.publicKey);
    co_return contact;
}

QCoro::Task<void> storeContact(AccountContactsClient client, ConversationSettings::Contact contact,
                               CancellationToken cancellation)
{
    if (contact.id == client.door.device()) throw MessagingError(MessagingError::Case::invalidInvitation);
    checkContactKey(contact.publicKey);
    // Sealed before it is measured, because the limit applies to the packet and not to the
    // contact's JSON.
    const QByteArray packet = client.seal(contact);
    if (packet.size() > AccountContactsClient::maximumPacketLength)
        throw MessagingError(MessagingError::Case::invalidInvitation);
    // Starts as the GET for this entry; the lines below turn it into a PUT and keep its key item,
    // time-out and cache rule.
    RelayRequest request = client.request(contact.id);
    request.method = "PUT";
    request.setHeader("Content-Type", "application/json");
    request.body = encodeJson(AccountContactsClient::Update{packet});
    // The reply body is dropped, so an exception is the only sign that the store failed.
    co_await client.door.send(std::move(request), std::move(cancellation));
}

} // namespace

void to_json(Json& j, const AccountContactsClient::Entry& entry)
{
    put(j, "packet", entry.packet);
}
void from_json(const Json& j, AccountContactsClient::Entry& entry)
{
    entry.packet = required<QByteArray>(j, "packet");
}
void to_json(Json& j, const AccountContactsClient::Update& update)
{
    put(j, "packet", update.packet);
}
void from_json(const Json& j, AccountContactsClient::Update& update)
{
    update.packet = required<QByteArray>(j, "packet");
}

AccountContactsClient::AccountContactsClient(const RelayConfiguration& configuration, const DeviceIdentity& identity)
    : door(configuration), identity(identity)
{}

QCoro::Task<std::set<QUuid>> AccountContactsClient::contactIDs(CancellationToken cancellation) const
{
    // The coroutine receives its own copy of the client, so a temporary client may be destroyed
    // while the request is still pending.
    return listContacts(*this, std::move(cancellation));
}

QCoro::Task<ConversationSettings::Contact> AccountContactsClient::contact(QUuid id,
                                                                          CancellationToken cancellation) const
{
    return readContact(*this, id, std::move(cancellation));
}

QCoro::Task<void> AccountContactsClient::store(ConversationSettings::Contact contact,
                                               CancellationToken cancellation) const
{
    return storeContact(*this, std::move(contact), std::move(cancellation));
}

RelayRequest AccountContactsClient::request(std::optional<QUuid> key) const
{
    QueryItems items;
    if (key) items.emplace_back(QStringLiteral("key"), lowerUuidText(*key));
    RelayRequest request = door.request(QStringLiteral("v1/account-contacts"), items);
    request.reloadIgnoringCache = true;
    request.timeout = 40s;
    return request;
}

QByteArray AccountContactsClient::seal(const ConversationSettings::Contact& contact) const
{
    // The key comes from the id inside the contact, which is why readContact can compare the
    // opened id with the one it asked for.
    return secretbox::seal(key(contact.id).bytes(), encodeJson(contact));
}

secretbox::SecretBytes AccountContactsClient::key(QUuid contactID) const
{
    // Both UUID texts are 36 characters long, so the parts of the info cannot run into each other.
    // Their order is part of the key: swapping device and contact would give a different one.
    const QByteArray info = QByteArray(build::accountContactsLabel) + lowerUuidText(door.device()).toUtf8() + '|' +
                            lowerUuidText(contactID).toUtf8();
    return secretbox::deriveKey(identity, info);
}

} // namespace parlume
