#pragma once

// The thread part of the group screen: the sync task that keeps the screen's thread in step with
// the relay, the restore from and the writes to the offline history, the receipts, and the
// reconciliation that purges the messages the relay no longer holds, and what shows in place of
// the rows while there are none. It works on the screen's state and rows, which the screen owns;
// made with the screen and gone with it, and handed to the view as the screen's `groupThread`.

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Groups/GroupThread.h"
#include "ZelvoChat/Conversation/OfflineHistoryRecords.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace zelvo {

class GroupConversationViewModel;
class OfflineHistory;

class GroupConversationThread : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the group screen")
    // The relay refused this account access: the screen is empty for good.
    Q_PROPERTY(bool revoked READ revoked NOTIFY changed)
    // No row yet and no page merged.
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    // What shows in place of the rows while there are none, and the symbol over it once the
    // thread is known to be empty.
    Q_PROPERTY(QString placeholder READ placeholder NOTIFY changed)
    Q_PROPERTY(QUrl placeholderIcon READ placeholderIcon NOTIFY changed)

public:
    explicit GroupConversationThread(GroupConversationViewModel& screen) : screen_(screen) {}

    bool revoked() const;
    bool loading() const;
    QString placeholder() const;
    QUrl placeholderIcon() const;

    // One sync task: waits for the foreground, then restores, fetches, opens, applies, stores and
    // reports receipts, cycle after cycle, until cancelled or refused.
    QCoro::Task<void> sync(parlume::CancellationToken cancellation);
    // The kept messages checked against the relay now, then every ten minutes.
    QCoro::Task<void> watchReconciliation(parlume::CancellationToken cancellation);
    QCoro::Task<void> reconcile(parlume::CancellationToken cancellation);

Q_SIGNALS:
    void changed();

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
