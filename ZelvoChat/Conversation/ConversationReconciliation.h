#pragma once

// The part of a conversation model that keeps its transcript in step with what the relay still
// holds, and removes from this device what the relay no longer has. It reads and writes the
// model it belongs to, which owns it.

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/ContinuousClock.h"

#include <QCoroTask>
#include <QUuid>

#include <optional>
#include <set>

namespace zelvo {

class ConversationModel;
class RelayEvents;

class ConversationReconciliation {
public:
    explicit ConversationReconciliation(ConversationModel& model) : model_(model) {}
    ConversationReconciliation(const ConversationReconciliation&) = delete;
    ConversationReconciliation& operator=(const ConversationReconciliation&) = delete;

    // Every spacing on the continuous clock, asks the relay which messages of the transcript it no
    // longer holds and removes them everywhere. Ends when cancelled or refused with status 403.
    QCoro::Task<void> runCacheReconciliation(RelayEvents& events, parlume::CancellationToken cancellation);
    // One pass, newest first; throws the relay's failure or CancelledError.
    QCoro::Task<void> reconcileCache(RelayEvents& events, parlume::CancellationToken cancellation);
    QCoro::Task<void> removeUnavailableMessages(std::set<QUuid> ids);
    const std::optional<parlume::ContinuousClock::Instant>& lastCacheReconciliation() const
    {
        return lastCacheReconciliation_;
    }

private:
    // Waits until the events object is in the foreground; false when cancelled.
    static QCoro::Task<bool> untilForeground(RelayEvents& events, parlume::CancellationToken cancellation);

    ConversationModel& model_;
    // On the continuous clock, so a wall clock set back does not postpone the next pass.
    std::optional<parlume::ContinuousClock::Instant> lastCacheReconciliation_;
};

} // namespace zelvo
