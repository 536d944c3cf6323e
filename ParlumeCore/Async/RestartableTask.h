#pragma once

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

#include "ParlumeCore/Async/Cancellation.h"

namespace parlume {

// A long-running task tied to an owner and to its inputs: it runs while the owner lives, starts
// anew (cancelling the old run) whenever its input changes, and is cancelled when the owner goes
// away. The old run may still be finishing after its cancellation; its token tells it to stop.
template <typename Input>
class RestartableTask {
public:
    using Body = std::function<QCoro::Task<void>(Input, CancellationToken)>;

    explicit RestartableTask(Body body) : body_(std::move(body)) {}
    ~RestartableTask() { cancel(); }
    RestartableTask(const RestartableTask&) = delete;
    RestartableTask& operator=(const RestartableTask&) = delete;

    // Starts the task for `input`, unless it already runs for an equal input.
    void update(const Input& input)
    {
        if (current_ && input_ && *input_ == input) return;
        start(input);
    }

    // Starts again with the present input, even if unchanged.
    void restart()
    {
        if (input_) start(*input_);
    }

    void cancel()
    {
        if (current_) current_->cancel();
        current_.reset();
    }

    bool isRunning() const { return current_ != nullptr; }
    std::size_t generation() const { return generation_; }

private:
    void start(const Input& input)
    {
        cancel();
        input_ = input;
        current_ = std::make_shared<CancellationSource>();
        ++generation_;
        launch(body_, input, current_);
    }

    static QCoro::Task<void> runDetached(Body body, Input input, std::shared_ptr<CancellationSource> source)
    {
        try {
            co_await body(std::move(input), source->token());
        } catch (...) {
            // A long-running task ends by cancellation or handles its own failures; nothing here
            // can report further.
        }
    }

    static void launch(const Body& body, const Input& input, std::shared_ptr<CancellationSource> source)
    {
        runDetached(body, input, std::move(source)); // eager: runs to its first suspension now
    }

    Body body_;
    std::optional<Input> input_;
    std::shared_ptr<CancellationSource> current_;
    std::size_t generation_ = 0;
};

} // namespace parlume
