/*
 * Keeps two derived results, each under its own key: the message index by revision and expiry, the
 * event timeline by events revision and requests. The timeline is built from the index, so
 * refresh() belongs before timeline().
 */
#include "ZelvoChat/Conversation/TranscriptMessageCache.h"

#include "ZelvoChat/Conversation/ConversationTranscript.h"

namespace zelvo {

bool TranscriptMessageCache::refresh(std::int64_t revision, const std::vector<ConversationMessage>& messages,
                                     const QDateTime& now, const ConversationTranscript* transcript)
{
    const bool expired = index_.nextExpiry && *index_.nextExpiry <= now;
    if (revision_ == revision && !expired) return false;
    // An index made at update 7 from 100 messages is extended only at update 8 with at least those
    // 100 kept. An expiry rules it out, since extending removes nothing.
    const bool extends = !expired && revision_ && transcript && update_ && transcript->updates() == *update_ + 1 &&
                         transcript->lastKeptPrefix() >= from_ && from_ <= messages.size();
    // A refused extend() may have added some messages already; make() replaces the index whole.
    if (!extends || !index_.extend(messages, from_, now)) index_ = TranscriptMessageIndex::make(messages, now);
    update_ = transcript ? std::optional(transcript->updates()) : std::nullopt;
    from_ = messages.size();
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
