#include "ParlumeCore/Relay/RelayURLs.h"

#include "ParlumeCore/Codec/Json.h"

#include <QUrlQuery>

namespace parlume {

QUrl relayURL(const QUrl& base, const QString& path)
{
    QUrl url = base;
    url.setPath(QLatin1Char('/') + path);
    return url;
}

QUrl withQueryItems(QUrl url, const QueryItems& items)
{
    if (items.empty()) {
        url.setQuery(QString());
        return url;
    }
    QUrlQuery query;
    for (const auto& [name, value] : items) {
        query.addQueryItem(QString::fromLatin1(QUrl::toPercentEncoding(name)),
                           QString::fromLatin1(QUrl::toPercentEncoding(value)));
    }
    url.setQuery(query);
    return url;
}

QUrl appendingQueryItems(const QUrl& url, const QueryItems& items)
{
    // The items already there are read back in their decoded form and encoded again with the new
    // ones, so each value is encoded exactly once whatever it holds.
    QueryItems all;
    const QUrlQuery existing(url.query(QUrl::FullyEncoded));
    for (const auto& [name, value] : existing.queryItems(QUrl::FullyDecoded))
        all.emplace_back(name, value);
    all.insert(all.end(), items.begin(), items.end());
    return withQueryItems(url, all);
}

QUrl scopedRelayURL(const QUrl& base, const QString& path, const QString& scopeName, const QUuid& scope)
{
    return withQueryItems(relayURL(base, path), {{scopeName, uuidText(scope)}});
}

} // namespace parlume
