#pragma once

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/Completion.h"

namespace parlume {

// One piece of work whose single result any number of callers wait for: a download that every
// request for the same file joins, a page fetch shared by every card of one link. The work starts
// at once and runs on its own, whoever waits; each caller's wait ends with the result, or with
// CancelledError as soon as that caller's own token fires (the work goes on for the others).
//
// The owner cancels the work through cancel(); with `whenAbandoned` set, the work is cancelled as
// well when the last caller still waiting gives up before it ends. A work that never had a caller
// is never abandoned.
//
// Event-loop thread only, like the coroutines that join it.
template <typename T>
class SharedTask {
public:
    using Body = std::function<QCoro::Task<T>(CancellationToken)>;
    enum class Abandon {
        keepRunning,
        whenAbandoned
    };

    SharedTask() = default;

    // Starts `body` with a token that cancel() fires.
    static SharedTask start(Body body, Abandon abandon = Abandon::keepRunning)
    {
        SharedTask task;
        task.state_ = std::make_shared<State>();
        task.state_->abandon = abandon;
        run(task.state_, std::move(body));
        return task;
    }

    bool isValid() const { return state_ != nullptr; }
    bool isDone() const { return state_ && state_->done; }
    // Callers waiting at this moment.
    std::size_t waiting() const { return state_ ? state_->waiters.size() : 0; }
    // Cancelled by its owner or abandoned by its last caller: a newcomer should start anew.
    bool isCancelled() const { return state_ && state_->source.isCancelled(); }
    void cancel() const
    {
        if (state_) state_->source.cancel();
    }

    // Waits for the result; throws what the work threw, or CancelledError when `token` fires first.
    QCoro::Task<T> join(CancellationToken token = {}) const
    {
        const std::shared_ptr<State> state = state_;
        token.throwIfCancelled();
        if (!state->done) {
            Completion<> woken;
            const auto id = state->nextWaiter++;
            state->waiters.push_back({id, woken});
            const auto leave = token.onCancel([state, id, woken]() mutable {
                std::erase_if(state->waiters, [id](const Waiter& w) { return w.id == id; });
                woken.fail(std::make_exception_ptr(CancelledError()));
                if (state->abandon == Abandon::whenAbandoned && state->waiters.empty() && !state->done)
                    state->source.cancel();
            });
            co_await woken;
        }
        if (state->error) std::rethrow_exception(state->error);
        // A copy for each caller: returning the stored value itself would move it out.
        T copy = *state->value;
        co_return copy;
    }

    friend bool operator==(const SharedTask& a, const SharedTask& b) { return a.state_ == b.state_; }

private:
    struct Waiter {
        std::uint64_t id;
        Completion<> woken;
    };
    struct State {
        CancellationSource source;
        Abandon abandon = Abandon::keepRunning;
        bool done = false;
        std::optional<T> value;
        std::exception_ptr error;
        std::uint64_t nextWaiter = 0;
        std::vector<Waiter> waiters;
    };

    // The frame holds the state and the body, so the work outlives every caller and the owner.
    static QCoro::Task<void> run(std::shared_ptr<State> state, Body body)
    {
        try {
            T value = co_await body(state->source.token());
            state->value.emplace(std::move(value));
        } catch (...) {
            state->error = std::current_exception();
        }
        state->done = true;
        // A named list: a temporary in a coroutine's range loop is not safe with every compiler.
        std::vector<Waiter> waiters = std::exchange(state->waiters, {});
        for (Waiter& waiter : waiters)
            waiter.woken.resolve();
    }

    std::shared_ptr<State> state_;
};

} // namespace parlume
