#pragma once

#include <QCoroTask>

#include <deque>
#include <type_traits>
#include <utility>

#include "ParlumeCore/Async/Completion.h"

namespace parlume {

// Runs asynchronous operations one at a time, in the order they were submitted: the form of every
// store that must not see two requests interleave (an upload, the history archive, the caches).
// An operation waits for the previous one to finish, succeed or fail, before it starts.
class SerialExecutor {
public:
    SerialExecutor() = default;
    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    // `operation` is a callable returning QCoro::Task<R>; it is called only when its turn comes.
    template <typename F>
    auto run(F operation) -> std::invoke_result_t<F>
    {
        co_await acquire();
        Releaser releaser{this};
        co_return co_await operation();
    }

    bool isBusy() const { return busy_; }
    std::size_t queued() const { return waiting_.size(); }

private:
    struct Releaser {
        SerialExecutor* owner;
        ~Releaser() { owner->release(); }
    };

    QCoro::Task<void> acquire()
    {
        if (!busy_) {
            busy_ = true;
            co_return;
        }
        Completion<> turn;
        waiting_.push_back(turn);
        co_await turn;
    }

    void release()
    {
        if (waiting_.empty()) {
            busy_ = false;
            return;
        }
        auto next = waiting_.front();
        waiting_.pop_front();
        next.resolve(); // the turn passes on without the executor ever looking free
    }

    bool busy_ = false;
    std::deque<Completion<>> waiting_;
};

} // namespace parlume
