#pragma once

// The part of a conversation model that follows the relay while the conversation is on screen,
// and while a former run's send is settled: the poll loop, one thread-page poll and the older
// single-purpose requests. It reads and writes the model it belongs to, which owns it.

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/SerialExecutor.h"
#include "ParlumeCore/Direct/ConversationRecords.h"

#include <QCoroTask>

#include <cstdint>

namespace zelvo {

class ConversationModel;
class RelayEvents;

class ConversationPoll {
public:
    explicit ConversationPoll(ConversationModel& model) : model_(model) {}
    ConversationPoll(const ConversationPoll&) = delete;
    ConversationPoll& operator=(const ConversationPoll&) = delete;

    // Follows the relay until `cancellation` fires; never throws. One loop follows the relay for
    // a model at a time: a second call waits for the running one to end.
    QCoro::Task<void> runPolling(RelayEvents& events, parlume::CancellationToken cancellation);
    // The loop of runPolling() until the send a former run left in the outbox is settled; nothing
    // while a loop already follows the relay. Never throws.
    QCoro::Task<void> settleOutbox(RelayEvents& events, parlume::CancellationToken cancellation);
    // One poll through the older single-purpose requests; throws the failure of a step.
    QCoro::Task<void> pollSeparately(bool afterSuccess, parlume::CancellationToken cancellation = {});
    // A page this full starts the next poll at once.
    static bool isFull(const parlume::ThreadPage& page);

private:
    // The loop of runPolling(); with `untilSettled`, the one of settleOutbox().
    QCoro::Task<void> followRelay(RelayEvents& events, parlume::CancellationToken cancellation, bool untilSettled);
    // One thread-page poll, applied in order; throws the failure of a step. `full`: the page was.
    QCoro::Task<void> pollThread(bool afterSuccess, bool longPoll, bool streamConnected,
                                 std::int64_t timerRevisionBefore, bool& full, parlume::CancellationToken cancellation);

    ConversationModel& model_;
    // The loops that follow the relay take turns.
    parlume::SerialExecutor followers_;
};

} // namespace zelvo
