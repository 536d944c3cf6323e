/*
 * Builds and parses the links of the scheme "parlume" and makes fresh relay configurations.
 * Parsing runs from the raw text through parlumeLinkItems() to named lookups with
 * parlumeLinkItem(), and only then are the relay, key and code checked. Building goes the other
 * way, through parlumeLinkValue() and parlumeLinkURL(). Invitation secrets and access tokens come
 * from the same generator, which is why a link's code can be checked as a token.
 */
#include "ParlumeCore/Friends/FriendInvitationLink.h"

#include "ParlumeCore/Build/BuildConstants.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Crypto/OpenSslLifetime.h"
#include "ParlumeCore/Errors/CryptoError.h"
#include "ParlumeCore/Errors/MessagingError.h"

#include <QUrlQuery>

#include <openssl/rand.h>

#include <array>
#include <optional>

namespace parlume {

namespace {

constexpr auto host = QLatin1StringView("invitation");

// Marked noreturn so that parlumeLinkItem() may end with this call instead of a return.
[[noreturn]] void invalidInvitation()
{
    throw MessagingError(MessagingError::Case::invalidInvitation);
}

// Percent-decoded as UTF-8; "+" stays "+" (a base64 key holds it).
QString decodeComponent(QStringView encoded)
{
    return QUrl::fromPercentEncoding(encoded.toUtf8());
}

} // namespace

QString parlumeLinkValue(const QString& value)
{
    // The second argument lists characters left unencoded. "=" is not among them, so a key ending
    // "+/A=" is written "+/A%3D" and cannot be mistaken for a name and value separator.
    return QString::fromLatin1(QUrl::toPercentEncoding(value, QByteArrayLiteral("+/:@!$'()*,;")));
}

std::vector<ParlumeLinkItem> parlumeLinkItems(const QString& text, QLatin1StringView linkHost)
{
    // 1. An absolute URL that splits into components.
    const QUrl parsed(text, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.isRelative()) invalidInvitation();

    // 2. Scheme and host exactly as written (QUrl would lower-case both), then nothing between the
    // host and the query: no user, password or port, no path, no fragment.
    const QString prefix = QStringLiteral("parlume://") + linkHost;
    if (!text.startsWith(prefix)) invalidInvitation();
    const QStringView rest = QStringView(text).mid(prefix.size());
    // Looked for in the raw text, so that even an empty fragment, a bare "#" at the end, is
    // refused.
    if (text.contains(QLatin1Char('#'))) invalidInvitation();
    if (!parsed.userInfo().isEmpty() || parsed.port() != -1 || !parsed.path().isEmpty()) invalidInvitation();

    // 3. The query's items as written, in order.
    if (!rest.startsWith(QLatin1Char('?'))) invalidInvitation();
    std::vector<ParlumeLinkItem> items;
    // Splitting comes before decoding, so an encoded "%26" stays inside its value. An empty
    // stretch, as in "a=1&&b=2", still becomes an item and counts towards the caller's total.
    for (const QStringView part : rest.mid(1).split(QLatin1Char('&'))) {
        const auto equals = part.indexOf(QLatin1Char('='));
        if (equals < 0) {
            items.push_back({decodeComponent(part), std::nullopt});
        } else {
            // Only the first "=" separates: "cle=ab=" gives the name "cle" and the value "ab=", so
            // unencoded base64 padding survives.
            items.push_back({decodeComponent(part.left(equals)), decodeComponent(part.mid(equals + 1))});
        }
    }
    return items;
}

QString parlumeLinkItem(const std::vector<ParlumeLinkItem>& items, QLatin1StringView name)
{
    for (const auto& item : items) {
        if (item.name == name) {
            // The first item of the name decides: when it has no value the link fails, even if a
            // later duplicate has one.
            if (!item.value) invalidInvitation();
            return *item.value;
        }
    }
    invalidInvitation();
}

QUrl parlumeLinkURL(QLatin1StringView linkHost, const std::vector<std::pair<QString, QString>>& items)
{
    QUrlQuery query;
    // Values are encoded before they are added, since QUrlQuery would otherwise take a raw "&" or
    // "=" as part of the query's structure.
    for (const auto& [name, value] : items)
        query.addQueryItem(name, parlumeLinkValue(value));
    QUrl link;
    link.setScheme(QStringLiteral("parlume"));
    link.setHost(linkHost);
    link.setQuery(query);
    return link;
}

QString randomRelaySecret()
{
    std::array<unsigned char, 32> random{};
    // RAND_bytes returns 1 only on success. Without the throw, a failure could hand out the
    // zero-filled array as a secret.
    if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1)
        throw CryptoError(CryptoError::Kind::library, "RAND_bytes");
    const QByteArray bytes(reinterpret_cast<const char*>(random.data()), static_cast<qsizetype>(random.size()));
    // 32 bytes make 44 base64 characters, the last being "="; dropping it leaves 43.
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

FriendInvitationLink FriendInvitationLink::create(const QString& address, const QString& inviterKey)
{
    FriendInvitationLink link;
    // Stored in canonical form because claiming compares this text with the client's own relay
    // address character by character.
    link.address = relayBaseURL(address).toString(QUrl::FullyEncoded);
    DeviceIdentity::validatePublicKey(inviterKey);
    link.inviterKey = inviterKey;
    link.id = QUuid::createUuid();
    link.secret = randomRelaySecret();
    return link;
}

FriendInvitationLink FriendInvitationLink::fromURL(const QUrl& url)
{
    // Fully encoded, so that the text parser does the one and only percent-decoding.
    return fromURL(url.toString(QUrl::FullyEncoded));
}

FriendInvitationLink FriendInvitationLink::fromURL(const QString& text)
{
    // 1 to 3. A link of this host with a query of exactly four items.
    const auto items = parlumeLinkItems(text, host);
    // Together with the four lookups below, this count means each name occurs exactly once, in
    // whatever order, with no extra item.
    if (items.size() != 4) invalidInvitation();

    // 4. The four named items, each with a value; the id a UUID.
    const auto valueOf = [&](const char* name) { return parlumeLinkItem(items, QLatin1StringView(name)); };
    const QString relay = valueOf("relais");
    const QString idText = valueOf("id");
    const QString code = valueOf("code");
    const QString key = valueOf("cle");
    const auto id = parseUuidStrict(QStringView(idText));
    if (!id) invalidInvitation();

    // 5. The relay exactly as read: no scheme is added, nothing is trimmed.
    FriendInvitationLink link;
    link.address = relayBaseURL(relay).toString(QUrl::FullyEncoded);
    // 6. The inviter's key.
    DeviceIdentity::validatePublicKey(key);
    // 7. The code must be a valid access token for the invitation.
    RelayConfiguration check;
    // This configuration exists only to be checked: the connection built from it is dropped at
    // once, and its constructor is what rejects a bad code.
    check.address = link.address;
    check.deviceID = uuidText(*id);
    check.token = code;
    (void)RelayConnection(check);

    link.id = *id;
    link.inviterKey = key;
    link.secret = code;
    return link;
}

QUrl FriendInvitationLink::url() const
{
    return parlumeLinkURL(host, {{QStringLiteral("relais"), address},
                                 {QStringLiteral("id"), uuidText(id)},
                                 {QStringLiteral("code"), secret},
                                 {QStringLiteral("cle"), inviterKey}});
}

RelayConfiguration FriendInvitationLink::makeRelayConfiguration() const
{
    // Takes nothing but the address from the link: the device id and token are new, not the
    // invitation's id and secret.
    return freshRelayConfiguration(address);
}

RelayConfiguration freshRelayConfiguration(const QString& address)
{
    RelayConfiguration configuration;
    configuration.address = address;
    configuration.deviceID = uuidText(QUuid::createUuid());
    configuration.token = randomRelaySecret();
    configuration.peerID.clear();
    configuration.peerKey.clear();
    configuration.peerName.clear();
    return configuration;
}

RelayConfiguration freshRelayConfigurationNormalizing(const QString& typed)
{
    return freshRelayConfiguration(normalizedRelayAddress(typed));
}

RelayConfiguration defaultRelayConfiguration()
{
    return freshRelayConfiguration(QString::fromLatin1(build::defaultRelayAddress));
}

} // namespace parlume
