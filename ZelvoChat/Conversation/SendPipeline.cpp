/*
 * Runs one send as a coroutine: the identity check stands apart and can end it before anything
 * starts, then the stages are awaited one after another inside a single try. The outcome is
 * gathered in a flag and a stored exception, from which one settle call, the end and the timing
 * follow.
 */
#include "ZelvoChat/Conversation/SendPipeline.h"

#include "ZelvoChat/Conversation/ConversationPerformance.h"

namespace zelvo {

QCoro::Task<void> SendStages::upload(parlume::CancellationToken)
{
    co_return;
}

QCoro::Task<void> SendStages::writeOutbox(parlume::CancellationToken)
{
    co_return;
}

QCoro::Task<bool> runSend(SendStages& stages, parlume::ContinuousClock& clock, parlume::CancellationToken lifetime)
{
    try {
        stages.checkIdentity();
    } catch (...) {
        stages.refused(std::current_exception());
        co_return false;
    }
    const ConversationPerformance::Measurement measurement = ConversationPerformance::shared().begin(
        stages.sendsFile() ? ConversationPerformance::Stage::attachmentSend : ConversationPerformance::Stage::textSend,
        clock);
    stages.begin();

    std::exception_ptr failure;
    bool succeeded = false;
    try {
        QCoro::Task<void> sealing = stages.seal(lifetime);
        co_await std::move(sealing);
        // The lifetime may end while a stage is suspended; checking after each await keeps the
        // next stage from starting then.
        lifetime.throwIfCancelled();
        stages.showPreview();
        QCoro::Task<void> uploading = stages.upload(lifetime);
        co_await std::move(uploading);
        lifetime.throwIfCancelled();
        QCoro::Task<void> recording = stages.writeOutbox(lifetime);
        co_await std::move(recording);
        lifetime.throwIfCancelled();
        QCoro::Task<void> posting = stages.post(lifetime);
        co_await std::move(posting);
        lifetime.throwIfCancelled();
        succeeded = true;
    } catch (...) {
        failure = std::current_exception();
    }
    // The catch above also takes the cancellation error, so it is thrown again here, outside the
    // try.
    lifetime.throwIfCancelled();

    // The stored copy came in by a poll while the answer was lost: the relay has the message.
    if (!succeeded) succeeded = stages.relayHolds();
    if (succeeded)
        stages.settleAccepted();
    else
        stages.settleFailed(failure);
    stages.end();
    // The stored exception is still set when relayHolds() turned the verdict, so it is passed on
    // for a failed send only.
    ConversationPerformance::shared().finish(measurement, succeeded ? nullptr : failure, clock);
    co_return succeeded;
}

} // namespace zelvo
