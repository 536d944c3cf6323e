#pragma once

// What a video decoder or encoder spends on its pictures, for the call diagnostic: each picture's
// time from the coder's input to its output, matched by presentation time; the pictures that went
// in and never came out; and, between the pictures that come out, the freezes: a gap longer than
// three times the recent interval between pictures and at least 150 ms longer than it. Written on
// the coder's streaming threads, read on any.

#include <QtGlobal>

#include <chrono>
#include <deque>
#include <mutex>
#include <optional>

namespace zelvo {

class CoderTimes {
public:
    using Clock = std::chrono::steady_clock;
    struct Totals {
        quint64 frames = 0;
        double seconds = 0;
        quint64 lost = 0;
        quint64 freezes = 0;
        double frozenSeconds = 0;
        bool operator==(const Totals&) const = default;
    };

    void entered(quint64 time, Clock::time_point at);
    void left(quint64 time, Clock::time_point at);
    Totals totals() const;

    // Pictures waiting in the coder beyond this are taken as lost.
    static constexpr std::size_t longestWait = 64;

private:
    mutable std::mutex mutex_;
    std::deque<std::pair<quint64, Clock::time_point>> waiting_;
    Totals totals_;
    std::optional<Clock::time_point> lastOut_;
    // The recent interval between pictures out, in seconds, over about the last 30.
    std::optional<double> interval_;
};

} // namespace zelvo
