/*
 * Keeps sealed JSON entries on the relay under text keys and reads them back with their revisions.
 * Loads go through openEntry, which fetches an entry and opens its packet; stores go through
 * storeEntry, which seals the JSON and sends it as a PUT. Both take the query item and the sealing
 * key from the same key text, so an entry opens only under the exact text it was stored with. The
 * coroutines own copies of the client and share no changing state.
 */
#include "ParlumeCore/Account/AccountSoundsClient.h"

#include "ParlumeCore/Build/BuildConstants.h"
#include "ParlumeCore/Crypto/SecretBox.h"

namespace parlume {

using namespace std::chrono_literals;

namespace {

QCoro::Task<std::map<QString, std::int64_t>> listRevisions(AccountSoundsClient client, CancellationToken cancellation)
{
    // A request without a key asks for the listing, so the body is a map of entry keys to
    // revisions and holds no packets to open.
    const QByteArray body = co_await client.door.send(client.request(), std::move(cancellation));
    co_return decodeJson<std::map<QString, std::int64_t>>(body);
}

QCoro::Task<AccountSoundsClient::Opened> openEntry(AccountSoundsClient client, QString key,
                                                   CancellationToken cancellation)
{
    const QByteArray body = co_await client.door.send(client.request(key), std::move(cancellation));
    const auto entry = decodeJson<AccountSoundsClient::Entry>(body);
    // The revision comes from the relay's answer beside the packet, not from the sealed JSON.
    co_return AccountSoundsClient::Opened{secretbox::open(client.key(key).bytes(), entry.packet), entry.revision};
}

QCoro::Task<QByteArray> loadEntry(AccountSoundsClient client, QString key, CancellationToken cancellation)
{
    // Goes through openEntry so that both kinds of load fail in the same ways; only the revision
    // is dropped.
    const AccountSoundsClient::Opened opened =
        co_await openEntry(std::move(client), std::move(key), std::move(cancellation));
    co_return opened.json;
}

QCoro::Task<void> storeEntry(AccountSoundsClient client, QByteArray json, QString key, bool onlyIfMissing,
                             CancellationToken cancellation)
{
    // The key is passed on unchanged here and to the sealing below; altering it in one place only
    // would store a box that a later load could not open.
    RelayRequest request = client.request(key);
    request.method = "PUT";
    request.setHeader("Content-Type", "application/json");
    // The flag travels outside the sealed packet because the relay has to act on it.
    request.body =
        encodeJson(AccountSoundsClient::Update{secretbox::seal(client.key(key).bytes(), json), onlyIfMissing});
    // The reply body is not read, so a caller using onlyIfMissing does not learn from it whether
    // an earlier entry was kept.
    co_await client.door.send(std::move(request), std::move(cancellation));
}

} // namespace

void to_json(Json& j, const AccountSoundsClient::Entry& entry)
{
    put(j, "revision", entry.revision);
    put(j, "packet", entry.packet);
}

void from_json(const Json& j, AccountSoundsClient::Entry& entry)
{
    entry.revision = required<std::int64_t>(j, "revision");
    entry.packet = required<QByteArray>(j, "packet");
}

void to_json(Json& j, const AccountSoundsClient::Update& update)
{
    put(j, "packet", update.packet);
    put(j, "onlyIfMissing", update.onlyIfMissing);
}

void from_json(const Json& j, AccountSoundsClient::Update& update)
{
    update.packet = required<QByteArray>(j, "packet");
    // Required, although the struct has a default: a body without the flag is refused instead of
    // being read as false.
    update.onlyIfMissing = required<bool>(j, "onlyIfMissing");
}

AccountSoundsClient::AccountSoundsClient(const RelayConfiguration& configuration, const DeviceIdentity& identity)
    : door(configuration), identity(identity)
{}

QCoro::Task<std::map<QString, std::int64_t>> AccountSoundsClient::revisions(CancellationToken cancellation) const
{
    return listRevisions(*this, std::move(cancellation));
}

QCoro::Task<QByteArray> AccountSoundsClient::loadJson(QString key, CancellationToken cancellation) const
{
    return loadEntry(*this, std::move(key), std::move(cancellation));
}

QCoro::Task<AccountSoundsClient::Opened> AccountSoundsClient::loadJsonWithRevision(QString key,
                                                                                   CancellationToken cancellation) const
{
    return openEntry(*this, std::move(key), std::move(cancellation));
}

QCoro::Task<void> AccountSoundsClient::storeJson(QByteArray json, QString key, bool onlyIfMissing,
                                                 CancellationToken cancellation) const
{
    // Copying the client and moving the arguments gives the coroutine everything it needs after
    // the caller has returned.
    return storeEntry(*this, std::move(json), std::move(key), onlyIfMissing, std::move(cancellation));
}

RelayRequest AccountSoundsClient::request(std::optional<QString> key) const
{
    QueryItems items;
    // An empty text is still a key and adds the item; only an absent optional asks for the
    // listing. The letter case is left as given, because it also counts in the key derivation.
    if (key) items.emplace_back(QStringLiteral("key"), *key);
    RelayRequest request = door.request(QStringLiteral("v1/sound-settings"), items);
    // Another device may have stored a newer entry, so an answer from a cache could carry an old
    // revision.
    request.reloadIgnoringCache = true;
    request.timeout = 40s;
    return request;
}

secretbox::SecretBytes AccountSoundsClient::key(const QString& entryKey) const
{
    // The entry key comes last, after a device id of fixed length, so it may itself contain the
    // separator: "a|b" still gives an info text that no other entry key of this device gives.
    const QByteArray info = QByteArray(build::accountSoundsLabel) +
                            door.device().toString(QUuid::WithoutBraces).toLower().toUtf8() + '|' + entryKey.toUtf8();
    return secretbox::deriveKey(identity, info);
}

} // namespace parlume
