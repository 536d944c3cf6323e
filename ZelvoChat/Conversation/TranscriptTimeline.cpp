/*
 * Turns the model's timeline into the rows to draw, by first dropping the messages the index folds
 * into other rows and then inserting each request by its time.
 */
#include "ZelvoChat/Conversation/TranscriptTimeline.h"

#include <limits>

namespace zelvo {

std::vector<TranscriptItem> TranscriptTimeline::make(std::vector<TranscriptItem> items,
                                                     const TranscriptMessageIndex& index,
                                                     const std::vector<CallbackRequest>& requests)
{
    // Items that carry no message are kept whatever the index says.
    std::erase_if(items, [&](const TranscriptItem& item) {
        const ConversationMessage* message = item.message();
        return message && (index.attached.contains(message->id) || index.albums.contained.contains(message->id));
    });
    for (const CallbackRequest& request : requests) {
        // Each scan starts over, because the insertion below invalidates the vector's iterators.
        auto at = items.begin();
        for (; at != items.end(); ++at) {
            const auto time = at->time();
            if (!time) {
                if (request.sentAt == std::numeric_limits<std::int64_t>::max()) continue;
                break;
            }
            if (*time > request.sentAt) break;
        }
        items.insert(at, TranscriptItem{request});
    }
    return items;
}

} // namespace zelvo
