#pragma once

// Wakes a transcript when its earliest expiry comes, so that an ephemeral message leaves at its
// time rather than at the next change of the conversation; follows the date as it moves.

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Async/Guarded.h"

#include <QDateTime>

#include <functional>
#include <memory>
#include <optional>

namespace zelvo {

class ExpiryWake {
public:
    // Runs `action` on `clock` at `next`, within `parent`, unless `next` is the date already
    // followed; none stops following.
    void follow(const std::optional<QDateTime>& next, const QDateTime& now, parlume::ContinuousClock& clock,
                const parlume::CancellationToken& parent, std::function<void()> action)
    {
        if (next == followed_) return;
        followed_ = next;
        reset();
        if (!next) return;
        wait_ = std::make_unique<parlume::CancellationSource>(parent);
        const auto delay = parlume::ContinuousClock::durationUntil(now, *next);
        parlume::detach(clock.runAfter(delay, wait_->token(), std::move(action)));
    }

    // Forgets the date followed and the wait for it.
    void clear()
    {
        followed_.reset();
        reset();
    }

private:
    void reset()
    {
        if (wait_) wait_->cancel();
        wait_.reset();
    }

    std::optional<QDateTime> followed_;
    std::unique_ptr<parlume::CancellationSource> wait_;
};

} // namespace zelvo
