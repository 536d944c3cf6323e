#pragma once

// Runs blocking work on Qt's thread pool and awaits it from a coroutine on the GUI thread. The
// work's failure comes back as it was thrown: a future carries only Qt's own exceptions, so it
// travels beside the result.

#include <QCoroFuture>
#include <QCoroTask>
#include <QtConcurrent>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace zelvo {

template <typename Work>
auto runOffThread(Work work) -> QCoro::Task<std::invoke_result_t<Work>>
{
    using Result = std::invoke_result_t<Work>;
    using Outcome = std::pair<std::optional<Result>, std::exception_ptr>;
    // A named future: the compiler loses a temporary awaited in a return statement.
    QFuture<Outcome> future = QtConcurrent::run([work = std::move(work)]() mutable -> Outcome {
        try {
            return {work(), nullptr};
        } catch (...) {
            return {std::nullopt, std::current_exception()};
        }
    });
    Outcome outcome = co_await future;
    if (outcome.second) std::rethrow_exception(outcome.second);
    co_return std::move(*outcome.first);
}

} // namespace zelvo
