#pragma once

#include <QCoreApplication>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include "ParlumeCore/Async/ContinuousClock.h"

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace parlume::testing {

struct DeadlineExceeded : std::runtime_error {
    DeadlineExceeded() : std::runtime_error("the task did not finish before its deadline") {}
};

namespace detail {
template <typename T>
struct RunState {
    bool done = false;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;
    QEventLoop* loop = nullptr;
};

template <typename T>
QCoro::Task<void> drive(QCoro::Task<T> task, std::shared_ptr<RunState<T>> state)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
        } else {
            state->value = co_await std::move(task);
        }
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
    if (state->loop) state->loop->quit();
}
} // namespace detail

// Runs a coroutine to its end on the event loop and returns its result or rethrows its error.
// Past the deadline (real time) it throws DeadlineExceeded; the task's state outlives the test
// body, so a task that finishes later touches nothing that is gone.
template <typename T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds deadline = std::chrono::seconds(20))
{
    auto state = std::make_shared<detail::RunState<T>>();
    auto driver = detail::drive(std::move(task), state);
    if (!state->done) {
        QEventLoop loop;
        state->loop = &loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(deadline);
        loop.exec();
        state->loop = nullptr;
    }
    if (!state->done) throw DeadlineExceeded();
    if (state->error) std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>) return std::move(*state->value);
}

// Deletes what was queued for deletion, as the application's own event loop does each time it comes
// back to it: processEvents() outside a running loop leaves those objects alive, which would hide a
// use after deletion or fake a leak.
inline void deleteQueuedObjects()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Processes pending events until `condition` holds or the deadline passes; returns whether it held.
template <typename Condition>
bool processEventsUntil(Condition condition, std::chrono::milliseconds deadline = std::chrono::seconds(10))
{
    QDeadlineTimer timer(deadline);
    while (!condition()) {
        if (timer.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
        deleteQueuedObjects();
    }
    return true;
}

// Lets queued work (resumptions, queued signals) run without waiting for anything new.
inline void drainEvents(int rounds = 5)
{
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        deleteQueuedObjects();
    }
}

// A task started now and watched without blocking the event loop, so a test can move a manual
// clock while the task waits on it.
template <typename T>
struct Started {
    explicit Started(QCoro::Task<T> task)
        : state(std::make_shared<detail::RunState<T>>()), driver(detail::drive(std::move(task), state))
    {}
    bool done() const { return state->done; }
    // Waits for the end (real time bounded) and rethrows the task's error.
    T finish()
    {
        if (!processEventsUntil([&] { return state->done; }, std::chrono::seconds(60))) throw DeadlineExceeded();
        if (state->error) std::rethrow_exception(state->error);
        if constexpr (!std::is_void_v<T>) return std::move(*state->value);
    }
    std::shared_ptr<detail::RunState<T>> state;
    QCoro::Task<void> driver;
};

// Runs a task to its end, moving `clock` to the next deadline whenever the task sleeps on it: the
// pauses before resends pass without real waiting. Only deadlines within `horizon` of the start are
// reached: a timer far ahead (a message's expiry, a sleep "for ever") never fires, where chasing it
// while the task waits on real input would run the clock to its end.
template <typename T>
T runOnClock(QCoro::Task<T> task, ManualClock& clock,
             ManualClock::Duration horizon = std::chrono::duration_cast<ManualClock::Duration>(std::chrono::hours(1)))
{
    Started<T> started(std::move(task));
    const auto limit = clock.now() + horizon;
    const bool finished = processEventsUntil(
        [&] {
            if (const auto deadline = clock.nextDeadline(); deadline && *deadline <= limit) clock.advanceTo(*deadline);
            return started.done();
        },
        std::chrono::seconds(60));
    if (!finished) throw DeadlineExceeded();
    return started.finish();
}

} // namespace parlume::testing
