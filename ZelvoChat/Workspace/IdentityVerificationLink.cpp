#include "ZelvoChat/Workspace/IdentityVerificationLink.h"

#include <QRegularExpression>
#include <QUrlQuery>

namespace zelvo {

std::optional<IdentityVerificationLink> IdentityVerificationLink::fromURL(const QUrl& url)
{
    if (!url.isValid() || url.toEncoded().size() > 512) return std::nullopt;
    if (url.scheme() != QLatin1String("parlume") || url.host() != QLatin1String("verifier-cle")) return std::nullopt;
    if (!url.userInfo().isEmpty() || url.port() != -1 || url.hasFragment()) return std::nullopt;
    const QString path = url.path();
    if (!path.startsWith(u'/')) return std::nullopt;
    const QUuid device(QStringView(path).mid(1));
    if (device.isNull() || path.size() != 37) return std::nullopt;
    const QList<std::pair<QString, QString>> items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    if (items.size() != 1 || items.first().first != QLatin1String("empreinte")) return std::nullopt;
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{64}$"));
    if (!hex.match(items.first().second).hasMatch()) return std::nullopt;
    return IdentityVerificationLink{device, items.first().second};
}

} // namespace zelvo
