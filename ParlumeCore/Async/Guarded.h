#pragma once

#include <QCoroFuture>
#include <QCoroTask>

#include <optional>
#include <type_traits>
#include <utility>

#include "ParlumeCore/Async/Cancellation.h"

namespace parlume {

namespace detail {
// What `co_await` hands back inside a QCoro task: the awaitable's own operator co_await, or the
// awaiter QCoro provides for a Qt type (a future, a D-Bus call, a network reply).
template <typename Awaitable>
struct AwaitedType;
template <typename Awaitable>
requires requires(Awaitable a)
{
    a.operator co_await();
}
struct AwaitedType<Awaitable> {
    using type = decltype(std::declval<Awaitable>().operator co_await().await_resume());
};
template <typename Awaitable>
requires requires
{
    typename QCoro::detail::awaiter_type<Awaitable>::type;
}
struct AwaitedType<Awaitable> {
    using type = decltype(std::declval<typename QCoro::detail::awaiter_type<Awaitable>::type&>().await_resume());
};
template <typename T>
struct AwaitedType<QCoro::Task<T>> {
    using type = T;
};

} // namespace detail

template <typename Awaitable>
using AwaitedType = typename detail::AwaitedType<std::remove_cvref_t<Awaitable>>::type;

// Awaits `awaitable` on behalf of a coroutine that must not go on once `token` fires: the work of
// a long-lived object whose token its destructor cancels. When the token fired while the coroutine
// was suspended, the result (or error) is dropped and CancelledError thrown in its place, so the coroutine
// unwinds without touching its object. Meant for awaits that cannot be cancelled themselves (work
// run with QtConcurrent, another object's task): the awaited work is always let finish first,
// since it may still use what the suspended frame holds. After it returns, the object is there.
//
//     const auto rows = co_await guarded(lifetime, QtConcurrent::run(readRows, path));
template <typename Awaitable>
QCoro::Task<AwaitedType<Awaitable>> guarded(CancellationToken token, Awaitable awaitable)
{
    // An error of the work is dropped the same way: the object it would be reported to is gone.
    if constexpr (std::is_void_v<AwaitedType<Awaitable>>) {
        try {
            co_await std::move(awaitable);
        } catch (...) {
            token.throwIfCancelled();
            throw;
        }
        token.throwIfCancelled();
    } else {
        std::optional<AwaitedType<Awaitable>> value;
        try {
            value.emplace(co_await std::move(awaitable));
        } catch (...) {
            token.throwIfCancelled();
            throw;
        }
        token.throwIfCancelled();
        co_return std::move(*value);
    }
}

namespace detail {
template <typename T>
QCoro::Task<void> runDetached(QCoro::Task<T> task)
{
    try {
        co_await std::move(task);
    } catch (const CancelledError&) {
        // Its object went, or its run was cancelled: it ends quietly.
    }
}
} // namespace detail

// Lets a started task run on its own, for work nobody awaits (a click's save, a queue flushed):
// cancelled, it ends quietly. Any other error it would report has no one to go to either.
template <typename T>
void detach(QCoro::Task<T> task)
{
    detail::runDetached(std::move(task));
}

} // namespace parlume
