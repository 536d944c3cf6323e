#pragma once

// The thread part of the group screen: the sync task that keeps the screen's thread in step with
// the relay, the restore from and the writes to the offline history, the receipts, and the
// reconciliation that purges the messages the relay no longer holds. It works on the screen's
// state and rows, which the screen owns; made with the screen and gone with it.

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Groups/GroupThread.h"
#include "ZelvoChat/Conversation/OfflineHistoryRecords.h"

#include <QCoroTask>
#include <QDateTime>
#include <QUuid>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace zelvo {

class GroupConversationViewModel;
class OfflineHistory;

class GroupConversationThread {
public:
    explicit GroupConversationThread(GroupConversationViewModel& screen) : screen_(screen) {}

    // One sync task: waits for the foreground, then restores, fetches, opens, applies, stores and
    // reports receipts, cycle after cycle, until cancelled or refused.
    QCoro::Task<void> sync(parlume::CancellationToken cancellation);
    // The kept messages checked against the relay now, then every ten minutes.
    QCoro::Task<void> watchReconciliation(parlume::CancellationToken cancellation);
    QCoro::Task<void> reconcile(parlume::CancellationToken cancellation);

private:
    // Merges the stored thread once per history; returns at once while the same one is in use.
    QCoro::Task<void> restoreFromHistory(std::int64_t removedThrough, parlume::CancellationToken cancellation);
    QCoro::Task<void> storeHistory(std::vector<OfflineHistoryRow> rows, std::vector<OfflineHistoryChange> changes,
                                   std::int64_t removedThrough);
    QCoro::Task<void> syncReceipts(const parlume::GroupThread& page, parlume::CancellationToken cancellation);
    QCoro::Task<void> revokeGroupAccess();
    // Messages the relay no longer holds: out of the rows for good, of the archive and the caches.
    QCoro::Task<void> removeUnavailableMessages(std::set<QUuid> ids);
    // One page fetched and merged; false when the loop ends.
    QCoro::Task<bool> cycle(std::int64_t removedThrough, bool afterSuccess, parlume::CancellationToken cancellation);

    GroupConversationViewModel& screen_;
    std::weak_ptr<OfflineHistory> restoredHistory_;
    std::optional<QUuid> restoredRevision_;
    bool restoredFromAny_ = false;
    std::optional<QDateTime> lastCacheReconciliation_;
};

} // namespace zelvo
