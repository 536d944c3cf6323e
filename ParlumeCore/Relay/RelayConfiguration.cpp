#include "ParlumeCore/Relay/RelayConfiguration.h"

#include "ParlumeCore/Relay/PrivateNetworkRelay.h"

#include "ParlumeCore/Build/BuildConstants.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Crypto/Hpke.h"
#include "ParlumeCore/Errors/MessagingError.h"

namespace parlume {

namespace {

[[noreturn]] void invalidServer()
{
    throw MessagingError(MessagingError::Case::invalidServer);
}

// The scheme exactly as typed: QUrl lower-cases it, and "HTTPS://" must not pass for "https://".
QString rawScheme(const QString& text)
{
    const auto colon = text.indexOf(QLatin1Char(':'));
    return colon > 0 ? text.left(colon) : QString();
}

// The authority as typed (between "//" and the next "/", "?" or "#"), to see a user part that
// QUrl would report as empty.
QString rawAuthority(const QString& text)
{
    const auto start = text.indexOf(QStringLiteral("//"));
    if (start < 0) return {};
    qsizetype end = start + 2;
    while (end < text.size() && text[end] != QLatin1Char('/') && text[end] != QLatin1Char('?') &&
           text[end] != QLatin1Char('#'))
        ++end;
    return text.mid(start + 2, end - start - 2);
}

} // namespace

QUrl relayBaseURL(const QString& address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid()) invalidServer();
    if (url.host().isEmpty()) invalidServer();
    if (rawAuthority(address).contains(QLatin1Char('@')) || url.hasQuery() || url.hasFragment()) invalidServer();
    const QString path = url.path(QUrl::FullyEncoded);
    if (!path.isEmpty() && path != QLatin1String("/")) invalidServer();
    const QString scheme = rawScheme(address);
    const bool secure = scheme == QLatin1String("https");
    // The host as typed: QUrl would also read "127.000.000.001" as the loopback address.
    QString rawHost = rawAuthority(address);
    if (const auto colon = rawHost.lastIndexOf(QLatin1Char(':')); colon >= 0) rawHost.truncate(colon);
    const bool loopback = scheme == QLatin1String("http") && rawHost == QLatin1String("127.0.0.1");
    if (!secure && !loopback) invalidServer();

    QUrl base;
    base.setScheme(scheme);
    base.setHost(url.host());
    if (url.port() != -1) base.setPort(url.port());
    if (!base.isValid()) invalidServer();

    if (base.host().toLower() == QLatin1String(build::developmentRelayHost) && base.port() == 8443) {
        return QUrl(QString::fromLatin1(build::defaultRelayAddress));
    }
    return base;
}

QString normalizedRelayAddress(const QString& typed)
{
    QString text = typed.trimmed();
    if (!text.contains(QStringLiteral("://"))) text.prepend(QStringLiteral("https://"));
    return relayBaseURL(text).toString(QUrl::FullyEncoded);
}

QString relayAddressAlias(const QString& address)
{
    QString normalized;
    try {
        normalized = normalizedRelayAddress(address);
    } catch (const MessagingError&) {
        return address;
    }
    if (normalized == QLatin1String(build::defaultRelayAddress))
        return QString::fromLatin1(build::developmentRelayAddress);
    return address;
}

bool isPrivateNetworkRelay(const QString& address, const QString& suffix)
{
    if (suffix.isEmpty()) return false;
    try {
        const QUrl url(normalizedRelayAddress(address));
        if (!url.isValid() || url.host().isEmpty()) return false;
        return url.host().toLower().endsWith(suffix.toLower());
    } catch (const MessagingError&) {
        return false;
    }
}

bool isPrivateMeshRelayAddress(const QString& typed)
{
    return isPrivateNetworkRelay(typed, QString::fromLatin1(build::privateMeshDomainSuffix));
}

bool isValidRelayToken(const QString& token)
{
    const QByteArray bytes = token.toUtf8();
    if (bytes.size() != 43) return false;
    for (const char c : bytes) {
        const bool ok =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

RelayConnection::RelayConnection(const RelayConfiguration& configuration) : base(relayBaseURL(configuration.address))
{
    const auto parsed = parseUuidStrict(configuration.deviceID);
    if (!parsed) throw MessagingError(MessagingError::Case::invalidConfiguration);
    device = *parsed;
    if (!isValidRelayToken(configuration.token)) throw MessagingError(MessagingError::Case::invalidConfiguration);
}

RelayPeerConnection::RelayPeerConnection(const RelayConfiguration& configuration) : RelayConnection(configuration)
{
    const auto peerID = parseUuidStrict(configuration.peerID);
    if (!peerID || *peerID == device) throw MessagingError(MessagingError::Case::invalidConfiguration);
    const auto keyBytes = decodeBase64Strict(QStringView(configuration.peerKey));
    if (!keyBytes || std::size_t(keyBytes->size()) != hpke::publicKeySize)
        throw MessagingError(MessagingError::Case::invalidPublicKey);
    (void)hpke::PublicKey::fromRawRepresentation(*keyBytes);
    peer = *peerID;
}

} // namespace parlume
