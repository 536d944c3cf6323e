/*
 * Sorts ids by their text form, and names by positions that NameCollation computes.
 */
#include "ZelvoChat/GroupViews/GroupOrdering.h"

#include "ParlumeCore/Codec/Json.h"
#include "ZelvoChat/Directory/NameCollation.h"

#include <algorithm>

namespace zelvo {

void sortByIdentifierText(std::vector<QUuid>& ids)
{
    std::stable_sort(ids.begin(), ids.end(),
                     [](const QUuid& a, const QUuid& b) { return parlume::uuidText(a) < parlume::uuidText(b); });
}

void sortByLocalizedName(std::vector<QString>& names)
{
    std::vector<QString> sorted;
    sorted.reserve(names.size());
    // The order comes as positions, so strings move into a second vector; writing in place would
    // overwrite names still to be read.
    for (const std::size_t position : NameCollation::order(names))
        sorted.push_back(std::move(names[position]));
    names = std::move(sorted);
}

} // namespace zelvo
