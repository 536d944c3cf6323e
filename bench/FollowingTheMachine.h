#pragma once

// The call benchmarks through the windows wait as a person would: the profiles' manual clock
// moves as the machine's does while the event loop runs.

#include <QCoreApplication>

#include "ParlumeCore/Async/ContinuousClock.h"

#include <chrono>
#include <functional>
#include <optional>

namespace parlume::bench {

// Runs the event loop until `done`, for `limit` at most, moving `clock` as the machine's moves;
// how long it took, none past the limit.
inline std::optional<std::chrono::steady_clock::duration>
followingTheMachine(parlume::ManualClock& clock, const std::function<bool()>& done,
                    std::chrono::seconds limit = std::chrono::seconds(30))
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto last = start;
    while (!done()) {
        const auto now = Clock::now();
        if (now - start > limit) return std::nullopt;
        clock.advance(std::chrono::duration_cast<parlume::ManualClock::Duration>(now - last));
        last = now;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    return Clock::now() - start;
}

} // namespace parlume::bench
