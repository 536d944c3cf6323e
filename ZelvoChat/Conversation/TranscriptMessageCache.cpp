#include "ZelvoChat/Conversation/TranscriptMessageCache.h"

namespace zelvo {

bool TranscriptMessageCache::refresh(std::int64_t revision, const std::vector<ConversationMessage>& messages,
                                     const QDateTime& now)
{
    const bool expired = index_.nextExpiry && *index_.nextExpiry <= now;
    if (revision_ == revision && !expired) return false;
    index_ = TranscriptMessageIndex::make(messages, now);
    revision_ = revision;
    eventsRevision_.reset();
    eventTimeline_.clear();
    return true;
}

const std::vector<TranscriptItem>& TranscriptMessageCache::timeline(std::int64_t eventsRevision,
                                                                    const std::vector<CallbackRequest>& requests,
                                                                    const TimelineBuilder& build)
{
    if (eventsRevision_ == eventsRevision && requests_ == requests) return eventTimeline_;
    eventTimeline_ = build(index_, requests);
    requests_ = requests;
    eventsRevision_ = eventsRevision;
    return eventTimeline_;
}

} // namespace zelvo
