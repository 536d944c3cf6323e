#pragma once

// What the transcript of a conversation shows, derived once per change of its messages: the live
// messages (the expired ones dropped), those that get a row of their own, the photos folded into
// album mosaics, the stickers placed on other messages, and the lookups by id, by relay sequence
// and by author every row and the read acknowledgement ask for. Building it is the one pass over
// the whole list; the rows then read the index.

#include "ZelvoChat/Conversation/ConversationMessage.h"
#include "ZelvoChat/Conversation/PhotoMosaics.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <vector>

namespace zelvo {

struct TranscriptMessageIndex {
    // The live messages, oldest first.
    std::vector<ConversationMessage> messages;
    // The positions in `messages` of those that get a row of their own, in order: all of them
    // unless a sticker or an album photo is folded away.
    std::vector<std::uint32_t> bubbleRows;
    // A live message's position in `messages` by id; of two with the same id, the later one.
    QHash<QUuid, std::uint32_t> positions;
    PhotoMosaics albums;
    QSet<std::int64_t> incomingSequences;
    QSet<QUuid> authors;
    // The earliest expiry of a live message: the index is stale from then on.
    std::optional<QDateTime> nextExpiry;
    // The stickers placed on another live message, and for each target its stickers in order.
    QSet<QUuid> attached;
    QHash<QUuid, std::vector<ConversationMessage>> placements;
    // The messages a placed sticker names that are not in the list (yet).
    QSet<QUuid> awaitedTargets;

    // A message whose expiry is not later than `now` is left out. Pure; any list will do.
    static TranscriptMessageIndex make(const std::vector<ConversationMessage>& messages, const QDateTime& now);
    // The index of `messages`, for an index made of its first `from` ones: the messages after them
    // are added at the end, as make() would have placed them. False when one of them changes what
    // comes before it (an id already held, an album photo, the message a sticker waits for); the
    // index is then half extended and must be made again.
    bool extend(const std::vector<ConversationMessage>& messages, std::size_t from, const QDateTime& now);

    std::size_t bubbleCount() const { return bubbleRows.size(); }
    const ConversationMessage& bubble(std::size_t row) const { return messages[bubbleRows[row]]; }
    // The live message with this id (the later of two), or none.
    const ConversationMessage* find(const QUuid& id) const;
    // The id of the row that shows this message: an album photo shows in its album's row.
    QUuid rowID(const QUuid& message) const { return albums.rowID(message); }
};

} // namespace zelvo
