#pragma once

#include <QCoroTask>
#include <QDateTime>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "ParlumeCore/Async/Cancellation.h"

namespace parlume {

// The clock of every pause, wait, back-off and typing session. Unlike QTimer and steady_clock it
// keeps counting while the machine sleeps, so a 60-second pause started before a suspend is over
// when the lid opens an hour later. Instants are durations since an unspecified origin.
class ContinuousClock {
public:
    using Duration = std::chrono::nanoseconds;
    using Instant = std::chrono::nanoseconds;

    ContinuousClock() = default;
    ContinuousClock(const ContinuousClock&) = delete;
    ContinuousClock& operator=(const ContinuousClock&) = delete;
    virtual ~ContinuousClock() = default;
    virtual Instant now() const = 0;

    // Suspends until now() reaches `deadline`. Throws CancelledError at once when the token fires
    // first (or already has).
    virtual QCoro::Task<void> sleepUntil(Instant deadline, CancellationToken token = {}) = 0;
    QCoro::Task<void> sleep(Duration duration, CancellationToken token = {});

    // The same sleeps for loops that simply stop when cancelled: true once the deadline came,
    // false when the token fired first (or already had). They never throw.
    QCoro::Task<bool> trySleepUntil(Instant deadline, CancellationToken token = {});
    QCoro::Task<bool> trySleep(Duration duration, CancellationToken token = {});
    // Runs `action` once `duration` has passed, unless the token fires first (then it throws
    // CancelledError, as sleep does, and `action` never runs).
    QCoro::Task<void> runAfter(Duration duration, CancellationToken token, std::function<void()> action);

    // The wait from `from` until `to` when `to` is a date from outside (a relay, a peer, a file):
    // zero when `to` has passed or either date is invalid, and at most what the clock can count
    // when `to` lies centuries ahead, so no date overflows a duration or a deadline.
    static Duration durationUntil(const QDateTime& from, const QDateTime& to);

    // The machine's clock (CLOCK_BOOTTIME, waking through timerfd).
    static ContinuousClock& system();

    // Expires when the clock goes away. Work that may outlive the owner of its clock (a resend of a
    // request nobody awaits) checks it before it starts to wait on the clock.
    std::weak_ptr<const void> lifetime() const { return alive_; }

private:
    std::shared_ptr<const void> alive_ = std::make_shared<char>(0);
};

// A clock that only moves when told to: tests advance it and every sleep whose deadline is
// reached wakes, in deadline order, so no test waits for real time.
class ManualClock : public ContinuousClock {
public:
    explicit ManualClock(Instant start = std::chrono::hours(1)) : now_(start) {}
    ~ManualClock() override;

    Instant now() const override { return now_; }
    QCoro::Task<void> sleepUntil(Instant deadline, CancellationToken token = {}) override;

    // Moves the clock forward and wakes the sleepers whose deadline has come.
    void advance(Duration by);
    void advanceTo(Instant instant);
    // Sleepers still waiting.
    std::size_t pendingSleepers() const;
    // The earliest deadline among the waiting sleepers, or none.
    std::optional<Instant> nextDeadline() const;

private:
    struct Sleeper;
    Instant now_;
    std::vector<std::shared_ptr<Sleeper>> sleepers_;
};

} // namespace parlume
