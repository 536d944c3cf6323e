#pragma once

// The part of a conversation model between its transcript and the offline history: it shows the
// thread kept on this device before the relay answers and writes every poll that moved a cursor
// back, with a checkpoint of the cursors. It reads and writes the model it belongs to, which
// owns it.

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Direct/ConversationRecords.h"
#include "ZelvoChat/Conversation/OfflineHistoryRecords.h"

#include <QCoroTask>
#include <QUuid>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace zelvo {

class ConversationModel;
class OfflineHistory;

class ConversationHistoryBridge {
public:
    explicit ConversationHistoryBridge(ConversationModel& model) : model_(model) {}
    ConversationHistoryBridge(const ConversationHistoryBridge&) = delete;
    ConversationHistoryBridge& operator=(const ConversationHistoryBridge&) = delete;

    // Merges the thread the offline history keeps into the transcript; without `force`, only
    // when the history in force is another one than last time. Never throws.
    QCoro::Task<void> restoreFromHistory(bool force, parlume::CancellationToken cancellation = {});
    // Writes the transcript and the poll's changes into the offline history when a cursor moved
    // since the last accepted write. Never throws.
    QCoro::Task<void> recordRound(std::vector<parlume::MessageChange> changes,
                                  parlume::CancellationToken cancellation = {});
    // Everything the model took from the relay is in the offline history.
    bool historyCurrent() const;
    const std::optional<OfflineHistoryCheckpoint>& lastHistoryCheckpoint() const { return lastHistoryCheckpoint_; }
    const std::map<QUuid, OfflineHistoryChange>& pendingHistoryChanges() const { return pendingHistoryChanges_; }
    // A message removed everywhere has no change left to write.
    void forgetChange(const QUuid& message) { pendingHistoryChanges_.erase(message); }

private:
    ConversationModel& model_;
    std::weak_ptr<OfflineHistory> restoredHistory_;
    std::optional<QUuid> restoredHistoryRevision_;
    std::optional<OfflineHistoryCheckpoint> lastHistoryCheckpoint_;
    std::map<QUuid, OfflineHistoryChange> pendingHistoryChanges_;
};

} // namespace zelvo
