/*
 * Queues each picture's entry time and matches it with its exit by presentation time, keeping all
 * totals under one mutex so that a reader gets a consistent copy.
 */
#include "ZelvoChat/Platform/CoderTimes.h"

#include <algorithm>

namespace zelvo {

void CoderTimes::entered(quint64 time, Clock::time_point at)
{
    const std::lock_guard lock(mutex_);
    waiting_.emplace_back(time, at);
    while (waiting_.size() > longestWait) {
        waiting_.pop_front();
        ++totals_.lost;
    }
}

void CoderTimes::left(quint64 time, Clock::time_point at)
{
    const std::lock_guard lock(mutex_);
    // The pictures that went in before this one and did not come out, the coder dropped.
    while (!waiting_.empty() && waiting_.front().first < time) {
        waiting_.pop_front();
        ++totals_.lost;
    }
    if (!waiting_.empty() && waiting_.front().first == time) {
        totals_.seconds += std::max(0.0, std::chrono::duration<double>(at - waiting_.front().second).count());
        waiting_.pop_front();
    }
    ++totals_.frames;
    if (lastOut_) {
        const double gap = std::max(0.0, std::chrono::duration<double>(at - *lastOut_).count());
        // At 30 pictures a second the interval is about 0.033 s: three times that is 0.1 s, so the
        // limit is 0.033 + 0.150 = 0.183 s. At 10 a second, 0.3 s exceeds 0.25 s and decides.
        if (interval_ && gap > std::max(3 * *interval_, *interval_ + 0.150)) {
            ++totals_.freezes;
            totals_.frozenSeconds += gap;
        }
        // The first gap starts the average; each later one, a freeze included, moves it by a
        // thirtieth of the difference.
        interval_ = interval_ ? *interval_ + (gap - *interval_) / 30 : gap;
    }
    lastOut_ = at;
}

CoderTimes::Totals CoderTimes::totals() const
{
    const std::lock_guard lock(mutex_);
    return totals_;
}

} // namespace zelvo
