#include "Direct/RelayURLs.h"

#include "Codec/Json.h"
#include "Relay/RelayConfiguration.h"

#include <QUrlQuery>

namespace parlume {

QUrl appendingQueryItems(const QUrl& url, const QueryItems& items)
{
    // The items already there are read back in their decoded form and encoded again with the new
    // ones, so each value is encoded exactly once whatever it holds.
    QueryItems all;
    const QUrlQuery existing(url.query(QUrl::FullyEncoded));
    for (const auto& [name, value] : existing.queryItems(QUrl::FullyDecoded)) all.emplace_back(name, value);
    all.insert(all.end(), items.begin(), items.end());
    return withQueryItems(url, all);
}

QUrl scopedRelayURL(const QUrl& base, const QString& path, const QString& scopeName, const QUuid& scope)
{
    return withQueryItems(relayURL(base, path), {{scopeName, uuidText(scope)}});
}

} // namespace parlume
