#pragma once

// The orders the group panels and the group conversation share: messages by the relay's sequence,
// ids by their text, names as a French reader expects them, and the merge of pending history rows.
// Every sort is stable and works in place.

#include <QString>
#include <QUuid>

#include <map>
#include <vector>

#include "ZelvoChat/Conversation/ConversationModel.h"

namespace zelvo {

// Ascending by the upper-case text of the ids ("0…" before "A…"), compared as text.
void sortByIdentifierText(std::vector<QUuid>& ids);

// Ascending in the French order of names (case ignored, numbers by value); a name moves before
// another only when it is strictly ordered before it.
void sortByLocalizedName(std::vector<QString>& names);

// Every incoming row lands in `into`; for an id in both, the incoming row wins.
template <class Row>
void mergeRows(const std::map<QUuid, Row>& incoming, std::map<QUuid, Row>& into)
{
    for (const auto& [id, row] : incoming)
        into.insert_or_assign(id, row);
}

} // namespace zelvo
