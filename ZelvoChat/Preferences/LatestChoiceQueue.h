#pragma once

// Applies a stored choice to what runs (the call's camera) one application at a time: a choice
// made while one is being applied is applied once that one ends, and however many were made
// meanwhile, once, as the application reads the latest stored choice itself.

#include <QCoroTask>

#include <functional>

#include "ParlumeCore/Async/Cancellation.h"

namespace zelvo {

class LatestChoiceQueue {
public:
    using Apply = std::function<QCoro::Task<void>()>;
    explicit LatestChoiceQueue(Apply apply);
    ~LatestChoiceQueue();
    LatestChoiceQueue(const LatestChoiceQueue&) = delete;
    LatestChoiceQueue& operator=(const LatestChoiceQueue&) = delete;

    // A choice changed.
    void request();
    bool running() const { return running_; }

private:
    QCoro::Task<void> drain();

    Apply apply_;
    bool running_ = false;
    bool again_ = false;
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
