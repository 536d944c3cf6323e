#pragma once

#include <QCoroTask>

#include <deque>
#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/Completion.h"

namespace parlume {

// Runs asynchronous operations one at a time, in the order they were submitted: the form of every
// store that must not see two requests interleave (an upload, the history archive, the caches).
// An operation waits for the previous one to finish, succeed or fail, before it starts.
//
// The executor may go before its operations: the one running then ends on its own, and those still
// waiting for their turn fail with CancelledError without being called (they would call into the
// owner that is gone).
class SerialExecutor {
public:
    SerialExecutor() = default;
    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;
    ~SerialExecutor()
    {
        for (auto& turn : std::exchange(state_->waiting, {}))
            turn.fail(std::make_exception_ptr(CancelledError()));
    }

    // `operation` is a callable returning QCoro::Task<R>; it is called only when its turn comes.
    template <typename F>
    auto run(F operation) -> std::invoke_result_t<F>
    {
        // The frame keeps the shared state, never `this`, past its first wait.
        const std::shared_ptr<State> state = state_;
        co_await acquire(state);
        Releaser releaser{state};
        if constexpr (std::is_void_v<typename std::invoke_result_t<F>::value_type>) {
            co_await operation();
        } else {
            auto result = co_await operation();
            co_return result;
        }
    }

    bool isBusy() const { return state_->busy; }
    std::size_t queued() const { return state_->waiting.size(); }

private:
    struct State {
        bool busy = false;
        std::deque<Completion<>> waiting;
    };

    struct Releaser {
        std::shared_ptr<State> state;
        ~Releaser() { release(*state); }
    };

    static QCoro::Task<void> acquire(std::shared_ptr<State> state)
    {
        if (!state->busy) {
            state->busy = true;
            co_return;
        }
        Completion<> turn;
        state->waiting.push_back(turn);
        co_await turn;
    }

    static void release(State& state)
    {
        if (state.waiting.empty()) {
            state.busy = false;
            return;
        }
        auto next = state.waiting.front();
        state.waiting.pop_front();
        next.resolve(); // the turn passes on without the executor ever looking free
    }

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace parlume
