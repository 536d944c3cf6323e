#pragma once

#include <QAbstractEventDispatcher>
#include <QMetaObject>
#include <QPointer>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace parlume {

namespace detail {
template <typename T>
struct CompletionState {
    bool done = false;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;
    std::coroutine_handle<> waiter;
    QPointer<QAbstractEventDispatcher> dispatcher;
    // The waiter's thread ran an event loop when it began to wait.
    bool looped = false;
};

inline void resumeLater(std::coroutine_handle<> h, QAbstractEventDispatcher* dispatcher, bool looped)
{
    // Resuming from the event loop, never from inside the call that completes, keeps a waking
    // coroutine from destroying objects (a notifier, a reply) in the middle of their own signal.
    if (dispatcher) {
        QMetaObject::invokeMethod(
            dispatcher, [h] { h.resume(); }, Qt::QueuedConnection);
    } else if (!looped) {
        h.resume();
    }
    // Otherwise the loop the waiter counted on has ended: the process is quitting, and what
    // completes now is the teardown (a process-wide cache cancelling its downloads as it goes).
    // Resumed here, the waiter would run in the middle of that teardown, among objects already
    // gone; it stays suspended, and its frame ends with the process, as it would have had the
    // loop merely stopped.
}
} // namespace detail

// A one-shot result that one coroutine awaits and any code on the same thread completes. The first
// completion wins; later ones are ignored. The waiter resumes from its thread's event loop.
template <typename T = void>
class Completion {
public:
    Completion() : state_(std::make_shared<detail::CompletionState<T>>()) {}

    bool isDone() const { return state_->done; }

    template <typename U = T>
    requires(!std::is_void_v<U>) bool resolve(U value)
    {
        if (state_->done) return false;
        state_->value = std::move(value);
        return finish();
    }

    bool resolve() requires std::is_void_v<T>
    {
        if (state_->done) return false;
        return finish();
    }

    bool fail(std::exception_ptr error)
    {
        if (state_->done) return false;
        state_->error = std::move(error);
        return finish();
    }

    auto operator co_await() const
    {
        struct Awaiter {
            std::shared_ptr<detail::CompletionState<T>> state;
            bool await_ready() const noexcept { return state->done; }
            void await_suspend(std::coroutine_handle<> h)
            {
                state->waiter = h;
                state->dispatcher = QAbstractEventDispatcher::instance();
                state->looped = state->dispatcher != nullptr;
            }
            T await_resume()
            {
                if (state->error) std::rethrow_exception(state->error);
                if constexpr (!std::is_void_v<T>) return std::move(*state->value);
            }
        };
        return Awaiter{state_};
    }

private:
    bool finish()
    {
        state_->done = true;
        if (auto h = std::exchange(state_->waiter, {})) detail::resumeLater(h, state_->dispatcher, state_->looped);
        return true;
    }
    std::shared_ptr<detail::CompletionState<T>> state_;
};

} // namespace parlume
