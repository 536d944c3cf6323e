#pragma once

// The endpoint holds what a capture sends until the media server answered its offer to publish,
// and that answer comes through the room's thread: a capture stopped before it would wait for
// good, its streaming thread blocked downstream holding what the stop needs. A switch of capture
// waits at this gate for the answer.

#include <QCoro/QCoroTask>

#include <memory>
#include <vector>

#include "ParlumeCore/Async/Completion.h"

namespace zelvo {

class OfferAnswerGate {
public:
    OfferAnswerGate() = default;
    OfferAnswerGate(const OfferAnswerGate&) = delete;
    OfferAnswerGate& operator=(const OfferAnswerGate&) = delete;
    ~OfferAnswerGate();

    // An offer went out: switches wait again.
    void offered() { state_->answered = false; }
    // The answer came: the waiting switches go on.
    void answered();
    // The room closed: the waiting switches fail, and so does every later wait.
    void close();
    // Returns at once when answered; throws MediaCaptureError once the room closed, also when it
    // closed (or went) after the answer but before the waiter resumed.
    QCoro::Task<void> untilAnswered();

private:
    struct State {
        bool answered = false;
        bool closed = false;
        std::vector<parlume::Completion<>> waiters;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace zelvo
