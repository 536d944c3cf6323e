/*
 * Replaces a URL's query with the given pairs, encoding names and values itself before QUrlQuery
 * gets them.
 */
#include "Friends/RelayQuery.h"

#include <QUrlQuery>

namespace parlume {

QUrl withQueryItems(QUrl url, const QueryItems& items)
{
    if (items.empty()) {
        // A null query removes the "?" as well.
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

} // namespace parlume
