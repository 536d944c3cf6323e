#include "ZelvoChat/Calls/OfferAnswerGate.h"

#include <utility>

#include "ZelvoChat/Calls/MediaRoomClient.h"

namespace zelvo {

OfferAnswerGate::~OfferAnswerGate()
{
    close();
}

void OfferAnswerGate::answered()
{
    state_->answered = true;
    for (parlume::Completion<>& waiter : std::exchange(state_->waiters, {}))
        waiter.resolve();
}

void OfferAnswerGate::close()
{
    state_->closed = true;
    for (parlume::Completion<>& waiter : std::exchange(state_->waiters, {}))
        waiter.fail(std::make_exception_ptr(MediaCaptureError("the room is closed")));
}

QCoro::Task<void> OfferAnswerGate::untilAnswered()
{
    // The state outlives the gate: a waiter resumed after its room went reads it, not the room.
    const std::shared_ptr<State> state = state_;
    if (state->closed) throw MediaCaptureError("the room is closed");
    if (state->answered) co_return;
    parlume::Completion<> answer;
    state->waiters.push_back(answer);
    co_await answer;
    if (state->closed) throw MediaCaptureError("the room is closed");
}

} // namespace zelvo
