#pragma once

#include <QString>
#include <QUrl>

#include <initializer_list>
#include <utility>
#include <vector>

namespace parlume {

using QueryItems = std::vector<std::pair<QString, QString>>;

// The URL with these query items, in this order, replacing any query it had. Names and values are
// percent-encoded completely (only the unreserved characters stay as they are): QUrlQuery alone
// would take a "%41" in a value for an encoded "A", and a server would read a bare "+" as a space.
QUrl withQueryItems(QUrl url, const QueryItems& items);

} // namespace parlume
