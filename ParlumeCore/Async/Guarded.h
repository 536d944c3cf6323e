#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>

#include <exception>
#include <type_traits>
#include <utility>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/Completion.h"

namespace parlume {

namespace detail {
template <typename Awaitable>
struct AwaitedType {
    using type = decltype(std::declval<Awaitable>().operator co_await().await_resume());
};
template <typename T>
struct AwaitedType<QCoro::Task<T>> {
    using type = T;
};
template <typename T>
struct AwaitedType<QFuture<T>> {
    using type = T;
};

template <typename T, typename Awaitable>
QCoro::Task<void> settleInto(Awaitable awaitable, Completion<T> result)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(awaitable);
            result.resolve();
        } else {
            result.resolve(co_await std::move(awaitable));
        }
    } catch (...) {
        result.fail(std::current_exception());
    }
}
} // namespace detail

template <typename Awaitable>
using AwaitedType = typename detail::AwaitedType<std::remove_cvref_t<Awaitable>>::type;

// Awaits `awaitable` on behalf of a coroutine that must not go on once `token` fires: the work of
// a long-lived object whose token its destructor cancels. When the token fires while the
// coroutine is suspended it resumes at once with CancelledError, leaving the awaited work to
// finish on its own and its result unread; a result that arrives after the token fired is not
// handed over either. Meant for awaits that cannot be cancelled themselves (work run with
// QtConcurrent, another object's task); after it returns, the caller's object is still there.
//
//     const auto rows = co_await guarded(lifetime, QtConcurrent::run(readRows, path));
template <typename Awaitable>
QCoro::Task<AwaitedType<Awaitable>> guarded(CancellationToken token, Awaitable awaitable)
{
    using T = AwaitedType<Awaitable>;
    token.throwIfCancelled();
    Completion<T> result;
    // Started at once; when the token wins, it finishes detached and its result is dropped.
    auto settling = detail::settleInto<T>(std::move(awaitable), result);
    const auto registration =
        token.onCancel([result]() mutable { result.fail(std::make_exception_ptr(CancelledError())); });
    if constexpr (std::is_void_v<T>) {
        co_await result;
        token.throwIfCancelled();
    } else {
        T value = co_await result;
        token.throwIfCancelled();
        co_return value;
    }
}

} // namespace parlume
