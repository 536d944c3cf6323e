#pragma once

// The rows of a transcript with its events: the model's timeline of messages, visits and missed
// calls, without the messages folded into another row (stickers placed on a message, photos
// inside an album's mosaic), and the call-back requests inserted by time.

#include "ZelvoChat/Conversation/TranscriptItem.h"
#include "ZelvoChat/Conversation/TranscriptMessageIndex.h"

#include <vector>

namespace zelvo {

struct TranscriptTimeline {
    // `items` is the model's timeline of the index's live messages; `requests` are sorted by send
    // time. A request goes before the first item that is later than it; a message without a send
    // time stops the scan, unless the request's time is the largest there is; a request whose time
    // equals an item's goes after it.
    static std::vector<TranscriptItem> make(std::vector<TranscriptItem> items, const TranscriptMessageIndex& index,
                                            const std::vector<CallbackRequest>& requests);
};

} // namespace zelvo
