#pragma once

// Query items of the direct-conversation paths. Every item goes through the URL builder, which
// percent-encodes names and values completely; nothing is ever concatenated into a query.

#include "Friends/RelayQuery.h"

#include <QString>
#include <QUrl>
#include <QUuid>

namespace parlume {

// `url` with `items` after the query items it already has, in order.
QUrl appendingQueryItems(const QUrl& url, const QueryItems& items);

// A relay path under `base` with its scope item (for example "peer" and the peer's id as
// upper-case UUID text) as its only query item.
QUrl scopedRelayURL(const QUrl& base, const QString& path, const QString& scopeName, const QUuid& scope);

} // namespace parlume
