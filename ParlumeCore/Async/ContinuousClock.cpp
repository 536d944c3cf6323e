#include "ParlumeCore/Async/ContinuousClock.h"

#include "ParlumeCore/Async/Completion.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <ratio>
#include <sys/timerfd.h>
#include <unistd.h>

namespace parlume {

namespace {

// now + duration, held at the ends of what an instant can count instead of wrapping around.
ContinuousClock::Instant deadlineAfter(ContinuousClock::Instant now, ContinuousClock::Duration duration)
{
    using Instant = ContinuousClock::Instant;
    Instant::rep sum = 0;
    if (!__builtin_add_overflow(now.count(), duration.count(), &sum)) return Instant(sum);
    return duration.count() > 0 ? Instant::max() : Instant::min();
}

} // namespace

QCoro::Task<void> ContinuousClock::sleep(Duration duration, CancellationToken token)
{
    co_await sleepUntil(deadlineAfter(now(), duration), std::move(token));
}

ContinuousClock::Duration ContinuousClock::durationUntil(const QDateTime& from, const QDateTime& to)
{
    if (!from.isValid() || !to.isValid()) return Duration::zero();
    std::int64_t milliseconds = 0;
    if (__builtin_sub_overflow(to.toMSecsSinceEpoch(), from.toMSecsSinceEpoch(), &milliseconds))
        return to > from ? Duration::max() : Duration::zero();
    if (milliseconds <= 0) return Duration::zero();
    constexpr std::int64_t perMillisecond = std::nano::den / std::milli::den;
    if (milliseconds > Duration::max().count() / perMillisecond) return Duration::max();
    return std::chrono::milliseconds(milliseconds);
}

QCoro::Task<bool> ContinuousClock::trySleepUntil(Instant deadline, CancellationToken token)
{
    try {
        co_await sleepUntil(deadline, std::move(token));
    } catch (const CancelledError&) {
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> ContinuousClock::trySleep(Duration duration, CancellationToken token)
{
    return trySleepUntil(deadlineAfter(now(), duration), std::move(token));
}

QCoro::Task<void> ContinuousClock::runAfter(Duration duration, CancellationToken token, std::function<void()> action)
{
    co_await sleep(duration, std::move(token));
    action();
}

namespace {

class BoottimeClock final : public ContinuousClock {
public:
    Instant now() const override
    {
        timespec ts{};
        clock_gettime(CLOCK_BOOTTIME, &ts);
        return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
    }

    QCoro::Task<void> sleepUntil(Instant deadline, CancellationToken token) override
    {
        token.throwIfCancelled();
        if (now() >= deadline) co_return;

        // A timerfd on CLOCK_BOOTTIME with an absolute deadline fires on time across a suspend.
        const int fd = timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
        if (fd < 0) throw std::runtime_error("timerfd_create failed");
        itimerspec spec{};
        const auto secs = std::chrono::duration_cast<std::chrono::seconds>(deadline);
        spec.it_value.tv_sec = static_cast<time_t>(secs.count());
        spec.it_value.tv_nsec = static_cast<long>((deadline - secs).count());
        if (timerfd_settime(fd, TFD_TIMER_ABSTIME, &spec, nullptr) != 0) {
            ::close(fd);
            throw std::runtime_error("timerfd_settime failed");
        }

        Completion<bool> woke;
        auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
        QObject::connect(notifier, &QSocketNotifier::activated, notifier, [fd, woke]() mutable {
            std::uint64_t expirations = 0;
            [[maybe_unused]] auto n = ::read(fd, &expirations, sizeof expirations);
            woke.resolve(true);
        });
        auto registration = token.onCancel([woke]() mutable { woke.resolve(false); });

        bool fired = false;
        try {
            fired = co_await woke;
        } catch (...) {
        }
        notifier->setEnabled(false);
        notifier->deleteLater();
        ::close(fd);
        // A deadline reached just before the token fired still wakes the sleeper after it: the
        // owner that cancelled may be gone by then, so the sleep ends cancelled all the same.
        if (!fired || token.isCancelled()) throw CancelledError();
    }
};

} // namespace

ContinuousClock& ContinuousClock::system()
{
    static BoottimeClock clock;
    return clock;
}

struct ManualClock::Sleeper {
    Instant deadline;
    Completion<bool> woke;
};

QCoro::Task<void> ManualClock::sleepUntil(Instant deadline, CancellationToken token)
{
    token.throwIfCancelled();
    if (now_ >= deadline) co_return;
    auto sleeper = std::make_shared<Sleeper>(Sleeper{deadline, {}});
    sleepers_.push_back(sleeper);
    auto registration = token.onCancel([sleeper]() mutable { sleeper->woke.resolve(false); });
    // Nothing of the clock is touched after waking: it may be gone by then.
    const bool fired = co_await sleeper->woke;
    if (!fired || token.isCancelled()) throw CancelledError();
}

void ManualClock::advance(Duration by)
{
    advanceTo(now_ + by);
}

void ManualClock::advanceTo(Instant instant)
{
    if (instant > now_) now_ = instant;
    std::vector<std::shared_ptr<Sleeper>> due;
    std::erase_if(sleepers_, [&](const auto& s) {
        if (s->woke.isDone()) return true; // cancelled
        if (s->deadline > now_) return false;
        due.push_back(s);
        return true;
    });
    std::stable_sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a->deadline < b->deadline; });
    for (auto& s : due)
        s->woke.resolve(true);
}

ManualClock::~ManualClock()
{
    // Sleepers of a clock that goes away end as cancelled rather than hang for ever.
    for (auto& s : sleepers_)
        s->woke.resolve(false);
}

std::size_t ManualClock::pendingSleepers() const
{
    return static_cast<std::size_t>(
        std::count_if(sleepers_.begin(), sleepers_.end(), [](const auto& s) { return !s->woke.isDone(); }));
}

std::optional<ManualClock::Instant> ManualClock::nextDeadline() const
{
    std::optional<Instant> best;
    for (const auto& s : sleepers_) {
        if (!s->woke.isDone() && (!best || s->deadline < *best)) best = s->deadline;
    }
    return best;
}

} // namespace parlume
