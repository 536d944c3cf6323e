#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>

#include <optional>
#include <type_traits>
#include <utility>

#include "ParlumeCore/Async/Cancellation.h"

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

} // namespace parlume
