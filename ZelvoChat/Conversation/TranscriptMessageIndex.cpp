/*
 * Derives from a message list what the transcript shows: the unexpired messages, the stickers
 * attached to others, the albums and the messages that get a row. make() works in passes over the
 * whole list, while extend() adds the messages at its end and refuses where an earlier result
 * would have to change. Both refer to messages by position, which stays valid when the vector
 * grows.
 */
#include "ZelvoChat/Conversation/TranscriptMessageIndex.h"

namespace zelvo {

namespace {

bool isPositioned(const ConversationMessage& message)
{
    return message.content.file && message.content.file->stickerPosition.has_value();
}

} // namespace

TranscriptMessageIndex TranscriptMessageIndex::make(const std::vector<ConversationMessage>& input, const QDateTime& now)
{
    TranscriptMessageIndex index;
    index.messages.reserve(input.size());
    index.positions.reserve(qsizetype(input.size()));
    for (const ConversationMessage& message : input) {
        // An expiry equal to now counts as passed.
        if (message.expiresAt && *message.expiresAt <= now) continue;
        // Counts kept messages, not input: if the second of three has expired, the third gets
        // position 1.
        const auto position = std::uint32_t(index.messages.size());
        index.messages.push_back(message);
        index.positions.insert(message.id, position);
        if (!message.outgoing) index.incomingSequences.insert(message.sequence);
        index.authors.insert(message.author);
        if (message.expiresAt && (!index.nextExpiry || *message.expiresAt < *index.nextExpiry))
            index.nextExpiry = message.expiresAt;
    }

    // These pointers go into index.messages, which must not grow from here until the albums are
    // grouped.
    std::vector<const ConversationMessage*> albumCandidates;
    // A second pass, because a sticker may reply to a message that stands later in the list; by
    // now every kept message can be found.
    for (const ConversationMessage& message : index.messages) {
        const auto& file = message.content.file;
        if (message.content.text.isEmpty() && isPositioned(message) && message.replyTo) {
            const ConversationMessage* target = index.find(*message.replyTo);
            // A sticker replying to another positioned sticker is not attached and keeps its own
            // row.
            if (target && !isPositioned(*target)) {
                index.placements[*message.replyTo].push_back(message);
                index.attached.insert(message.id);
                continue;
            }
            // Remembered so that extend() notices when the missing target arrives.
            if (!target) index.awaitedTargets.insert(*message.replyTo);
        }
        if (file && file->album) albumCandidates.push_back(&message);
    }
    index.albums = PhotoMosaics::group(albumCandidates);

    index.bubbleRows.reserve(index.messages.size());
    const bool folds = !index.attached.isEmpty() || !index.albums.contained.isEmpty();
    for (std::uint32_t position = 0; position < index.messages.size(); ++position) {
        const QUuid& id = index.messages[position].id;
        if (folds && (index.attached.contains(id) || index.albums.contained.contains(id))) continue;
        index.bubbleRows.push_back(position);
    }
    return index;
}

// On false the messages before the refusing one have already been added, so the index must be
// rebuilt. With `from` 100 and an album photo at 101, message 100 is in the index by then. `from`
// must be the size of the input last taken in, or messages are skipped or met twice.
bool TranscriptMessageIndex::extend(const std::vector<ConversationMessage>& input, std::size_t from,
                                    const QDateTime& now)
{
    for (std::size_t i = from; i < input.size(); ++i) {
        const ConversationMessage& message = input[i];
        if (message.expiresAt && *message.expiresAt <= now) continue;
        const auto& file = message.content.file;
        // Each of these reaches back: a known id would be stored twice, an album photo may join an
        // earlier group, and an awaited target would take a sticker off the row it already has.
        if (positions.contains(message.id) || (file && file->album) || awaitedTargets.contains(message.id))
            return false;
        const auto position = std::uint32_t(messages.size());
        messages.push_back(message);
        positions.insert(message.id, position);
        if (!message.outgoing) incomingSequences.insert(message.sequence);
        authors.insert(message.author);
        if (message.expiresAt && (!nextExpiry || *message.expiresAt < *nextExpiry)) nextExpiry = message.expiresAt;
        if (message.content.text.isEmpty() && isPositioned(message) && message.replyTo) {
            const ConversationMessage* target = find(*message.replyTo);
            if (target && !isPositioned(*target)) {
                placements[*message.replyTo].push_back(message);
                attached.insert(message.id);
                continue;
            }
            if (!target) awaitedTargets.insert(*message.replyTo);
        }
        // Album photos were refused above, so only an attached sticker goes without a row here.
        bubbleRows.push_back(position);
    }
    return true;
}

// The pointer holds only until messages grows or the index is replaced.
const ConversationMessage* TranscriptMessageIndex::find(const QUuid& id) const
{
    const auto found = positions.constFind(id);
    return found == positions.cend() ? nullptr : &messages[*found];
}

} // namespace zelvo
