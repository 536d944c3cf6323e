#pragma once

// Which incoming messages the user has really seen, and their acknowledgement as read. A message
// counts as seen only while the window is focused and the row is at least half inside the visible
// band of the transcript (or covers half of the band, for a row taller than it); the unread ones
// named for the end count once the end marker shows. The acknowledgement waits until the seen set
// has stayed the same for 0.35 s, goes out in ascending batches of at most 100 and acknowledges
// each number once in the life of the viewport.
//
// A batch the relay turns down for good (400, 403, 404, 410 or 422: the batch itself is wrong)
// would fail the same way every 2 s for as long as the pane stays open: it is dropped for this
// viewport and logged. Any other failure, which a retry can get past (a refused credential, a
// timeout, throttling, a server error, the network), is tried again after 2 s with the same
// numbers. A batch the relay took counts as acknowledged even when the seen set changed while it
// answered.

#include "ParlumeCore/Async/Cancellation.h"

#include <QCoroTask>
#include <QRectF>
#include <QSizeF>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace parlume {
class ContinuousClock;
}

namespace zelvo {

// Where the rows are, in the viewport's own coordinates (origin at its top-left, y downwards).
struct TranscriptFrames {
    // The incoming message rows on screen, by relay sequence.
    std::vector<std::pair<std::int64_t, QRectF>> messages;
    // The end marker below the last row, while it is laid out.
    std::optional<QRectF> end;
};

struct SeenInputs {
    // The pane may acknowledge (not stopped, no file chooser) and its view is enabled.
    bool enabled = true;
    bool focused = false;
    QSizeF viewport;
    // The height the header covers at the top.
    double topInset = 0;
    TranscriptFrames frames;
    // Acknowledged together when the end marker shows.
    std::set<std::int64_t> readAtEnd;
};

std::set<std::int64_t> seenSequences(const SeenInputs& inputs);

class ReadAcknowledgement {
public:
    static constexpr std::chrono::milliseconds settle{350};
    static constexpr std::chrono::seconds retry{2};
    static constexpr std::size_t batchLimit = 100;

    using Acknowledge = std::function<QCoro::Task<void>(std::vector<std::int64_t>)>;
    // `stillFocused` is asked again before every batch.
    ReadAcknowledgement(parlume::ContinuousClock& clock, Acknowledge acknowledge, std::function<bool()> stillFocused);
    ~ReadAcknowledgement();
    ReadAcknowledgement(const ReadAcknowledgement&) = delete;
    ReadAcknowledgement& operator=(const ReadAcknowledgement&) = delete;

    // A new seen set cancels the running acknowledgement and starts one for it; the same set
    // again changes nothing.
    void setSeen(std::set<std::int64_t> seen);
    const std::set<std::int64_t>& seen() const { return seen_; }
    // Acknowledged by the relay.
    const std::set<std::int64_t>& confirmed() const { return confirmed_; }
    // Refused by the relay for good: not sent again while the viewport lives.
    const std::set<std::int64_t>& refused() const { return refused_; }

private:
    QCoro::Task<void> acknowledgeSeen(std::set<std::int64_t> seen, parlume::CancellationToken token);
    std::vector<std::int64_t> unconfirmed(const std::set<std::int64_t>& seen) const;

    parlume::ContinuousClock& clock_;
    Acknowledge acknowledge_;
    std::function<bool()> stillFocused_;
    std::set<std::int64_t> seen_;
    std::set<std::int64_t> confirmed_;
    std::set<std::int64_t> refused_;
    std::optional<parlume::CancellationSource> running_;
    // Cancelled first when the object goes.
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
