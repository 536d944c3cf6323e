#pragma once

// Blocking work run on a thread pool and awaited from a coroutine on the event loop. The work's
// failure comes back as it was thrown: a future carries only Qt's own exceptions, so it travels
// beside the result. SerialWorker is a pool of one thread: what it is handed runs one piece at a
// time, in the order handed over, off the event loop.

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace parlume {

template <typename Work>
auto runOnPool(QThreadPool& pool, Work work) -> QCoro::Task<std::invoke_result_t<Work&>>
{
    using Result = std::invoke_result_t<Work&>;
    static_assert(!std::is_void_v<Result>, "the work returns what it made");
    using Outcome = std::pair<std::optional<Result>, std::exception_ptr>;
    auto promise = std::make_shared<QPromise<Outcome>>();
    // A named future: the compiler loses a temporary awaited in a return statement.
    QFuture<Outcome> future = promise->future();
    promise->start();
    // Shared, so the pool's copyable function can hold work that only moves.
    auto shared = std::make_shared<Work>(std::move(work));
    pool.start([promise, shared] {
        Outcome outcome;
        try {
            outcome.first.emplace((*shared)());
        } catch (...) {
            outcome.second = std::current_exception();
        }
        promise->addResult(std::move(outcome));
        promise->finish();
    });
    Outcome outcome = co_await future;
    if (outcome.second) std::rethrow_exception(outcome.second);
    co_return std::move(*outcome.first);
}

class SerialWorker {
public:
    SerialWorker()
    {
        pool_.setMaxThreadCount(1);
        // The thread stays while the owner lives: a cache read should not wait for a new one.
        pool_.setExpiryTimeout(-1);
    }
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;
    // Lets the piece running finish; the waiting ones still run, their results unread.
    ~SerialWorker() { pool_.waitForDone(); }

    template <typename Work>
    auto run(Work work) -> QCoro::Task<std::invoke_result_t<Work&>>
    {
        return runOnPool(pool_, std::move(work));
    }

private:
    QThreadPool pool_;
};

} // namespace parlume
