/*
 * Builds and reads the links that carry a device's key fingerprint, and formats fingerprints for
 * display. Received text goes through fromText(), which checks the raw text, then the parsed URL,
 * and ends in make(), where the fingerprint is checked and upper-cased. url() writes the same form
 * back from a link's two fields.
 */
#include "ZelvoChat/Security/IdentityVerificationLink.h"

#include "ParlumeCore/Codec/Json.h"

#include <QRegularExpression>
#include <QUrlQuery>

namespace zelvo {

QStringList fingerprintHexBytes(const QByteArray& digest)
{
    QStringList bytes;
    // The cast to quint8 keeps bytes above 0x7F from turning negative where char is signed; the
    // width of 2 pads, so byte 10 gives "0A".
    for (const char byte : digest)
        bytes.append(QStringLiteral("%1").arg(quint8(byte), 2, 16, QLatin1Char('0')).toUpper());
    return bytes;
}

QString displayedFingerprint(const QString& fingerprint)
{
    QStringList groups;
    // mid() stops at the end of the text: 64 digits give 8 full groups, 20 give 8, 8 and 4.
    for (qsizetype i = 0; i < fingerprint.size(); i += 8)
        groups.append(fingerprint.mid(i, 8));
    return groups.join(u' ');
}

bool containsNonHexDigit(const QString& text)
{
    // Every byte of a non-ASCII character lies outside these ranges, so look-alike digits from
    // other scripts are refused.
    for (const char byte : text.toUtf8()) {
        const bool hex = (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'F') || (byte >= 'a' && byte <= 'f');
        if (!hex) return true;
    }
    return false;
}

std::optional<IdentityVerificationLink> IdentityVerificationLink::make(const QUuid& device, const QString& fingerprint)
{
    // 64 bytes that are all hexadecimal digits are also 64 characters.
    if (fingerprint.toUtf8().size() != 64 || containsNonHexDigit(fingerprint)) return std::nullopt;
    return IdentityVerificationLink{device, fingerprint.toUpper()};
}

std::optional<IdentityVerificationLink> IdentityVerificationLink::fromText(const QString& text)
{
    if (text.toUtf8().size() > 512) return std::nullopt;
    // QUrl lower-cases the scheme and the host as it parses: they are checked as written.
    static const QLatin1String prefix("parlume://verifier-cle");
    if (!text.startsWith(prefix)) return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    if (url.scheme() != u"parlume" || url.host() != u"verifier-cle") return std::nullopt;
    if (!url.userName().isEmpty() || !url.password().isEmpty() || url.port() != -1 || url.hasFragment())
        return std::nullopt;
    // Only the authority as written may come before the path: "parlume://verifier-cle/".
    if (text.size() <= prefix.size() || text[prefix.size()] != u'/') return std::nullopt;
    const QString path = url.path(QUrl::FullyDecoded);
    static const QRegularExpression uuid(
        QStringLiteral("^/[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    if (!uuid.match(path).hasMatch()) return std::nullopt;
    const QUuid device(QStringView(path).mid(1));
    // QUuid is null both for text it cannot parse and for the all-zero UUID; comparing the text
    // lets only the latter through.
    if (device.isNull() && path.mid(1) != QUuid().toString(QUuid::WithoutBraces)) return std::nullopt;
    if (!url.hasQuery()) return std::nullopt;
    const QUrlQuery query(url);
    const QList<std::pair<QString, QString>> items = query.queryItems(QUrl::FullyDecoded);
    // A repeated "empreinte" or any further item makes the count differ from 1 and refuses the
    // link.
    if (items.size() != 1 || items.first().first != u"empreinte") return std::nullopt;
    // An item written without "=" has no value.
    if (!url.query(QUrl::FullyEncoded).contains(u'=')) return std::nullopt;
    return make(device, items.first().second);
}

QUrl IdentityVerificationLink::url() const
{
    QUrl url;
    url.setScheme(QStringLiteral("parlume"));
    url.setHost(QStringLiteral("verifier-cle"));
    url.setPath(QLatin1Char('/') + parlume::uuidText(device));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("empreinte"), fingerprint);
    url.setQuery(query);
    return url;
}

} // namespace zelvo
