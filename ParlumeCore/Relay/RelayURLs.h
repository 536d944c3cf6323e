#pragma once

// The one builder of relay URLs. Every path goes under the relay's base URL and every query item
// goes through `withQueryItems`, which percent-encodes names and values completely; nothing is
// ever concatenated into a query.

#include <QString>
#include <QUrl>
#include <QUuid>

#include <utility>
#include <vector>

namespace parlume {

using QueryItems = std::vector<std::pair<QString, QString>>;

// A relay path under a base URL ("v1/inbox"), keeping the base's scheme, host and port.
QUrl relayURL(const QUrl& base, const QString& path);

// The URL with these query items, in this order, replacing any query it had. Names and values are
// percent-encoded completely (only the unreserved characters stay as they are): QUrlQuery alone
// would take a "%41" in a value for an encoded "A", and a server would read a bare "+" as a space.
QUrl withQueryItems(QUrl url, const QueryItems& items);

// `url` with `items` after the query items it already has, in order.
QUrl appendingQueryItems(const QUrl& url, const QueryItems& items);

// A relay path under `base` with its scope item (for example "peer" and the peer's id as
// upper-case UUID text) as its only query item.
QUrl scopedRelayURL(const QUrl& base, const QString& path, const QString& scopeName, const QUuid& scope);

} // namespace parlume
