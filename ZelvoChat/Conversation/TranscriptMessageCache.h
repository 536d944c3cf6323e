#pragma once

// The last transcript index of an open conversation, with the revision it was built for, and the
// timeline of its rows merged with missed calls, visits and call-back requests. The index is
// rebuilt only when the messages changed or the earliest expiry passed, never on an ordinary
// update of the view; the timeline only when the events or the requests changed.

#include "ZelvoChat/Conversation/TranscriptItem.h"
#include "ZelvoChat/Conversation/TranscriptMessageIndex.h"

#include <QDateTime>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace zelvo {

class ConversationTranscript;

class TranscriptMessageCache {
public:
    const TranscriptMessageIndex& index() const { return index_; }
    const std::optional<std::int64_t>& revision() const { return revision_; }

    // Builds the index afresh when none was built for `revision`, or when its earliest expiry is
    // not later than `now`; true when it did. A rebuild makes the event timeline stale. When the
    // messages' `transcript` vouches that they only grew at the end since the index was built (its
    // update right after that one kept every message), the index is extended with the new ones
    // instead: a long conversation costs no more per message than a short one.
    bool refresh(std::int64_t revision, const std::vector<ConversationMessage>& messages, const QDateTime& now,
                 const ConversationTranscript* transcript = nullptr);

    // The timeline for these events and requests: the kept one when both are those it was built
    // for, else `build` of the index and the requests, kept for the next time.
    using TimelineBuilder =
        std::function<std::vector<TranscriptItem>(const TranscriptMessageIndex&, const std::vector<CallbackRequest>&)>;
    const std::vector<TranscriptItem>&
    timeline(std::int64_t eventsRevision, const std::vector<CallbackRequest>& requests, const TimelineBuilder& build);

private:
    std::optional<std::int64_t> revision_;
    TranscriptMessageIndex index_;
    // The update the index was built or extended for, and the number of messages it was made of.
    std::optional<std::uint64_t> update_;
    std::size_t from_ = 0;
    std::optional<std::int64_t> eventsRevision_;
    std::vector<CallbackRequest> requests_;
    std::vector<TranscriptItem> eventTimeline_;
};

} // namespace zelvo
