// The bridge between the transcript and the offline history: a conversation shows the thread kept
// on this device before the relay answers, and every poll that moved a cursor is written back
// with a checkpoint of the cursors, from which the next restore resumes.

#include "ZelvoChat/Conversation/ConversationHistoryBridge.h"

#include "ZelvoChat/Conversation/ConversationModel.h"

#include "ZelvoChat/Conversation/OfflineHistory.h"

#include <QSet>

namespace zelvo {

using Message = ConversationMessage;

using parlume::CancellationToken;
using parlume::MessageChange;

QCoro::Task<void> ConversationHistoryBridge::restoreFromHistory(bool force, CancellationToken cancellation)
{
    const std::shared_ptr<OfflineHistory> history = model_.history();
    if (!history) co_return;
    const bool sameInstance = restoredHistory_.lock() == history;
    if (!force && sameInstance) co_return;
    const std::optional<QUuid> known = sameInstance ? restoredHistoryRevision_ : std::nullopt;

    const parlume::CancellationToken lifetime = model_.lifetime_.token();
    const std::optional<OfflineHistory::RestoredThread> answer =
        co_await history->restoreThread(model_.client_.peer, model_.removedThrough_, known);
    lifetime.throwIfCancelled();
    if (!answer || cancellation.isCancelled()) co_return;
    // The account may have changed relays while the archive worked, or another restore may have
    // applied a newer state meanwhile: either way this answer is stale.
    if (model_.history() != history) co_return;
    const bool incremental = restoredHistory_.lock() == history;
    if (incremental && restoredHistoryRevision_ != known) co_return;

    restoredHistory_ = history;
    restoredHistoryRevision_ = answer->revision;
    if (!incremental) lastHistoryCheckpoint_.reset();
    if (!answer->thread) co_return;
    const OfflineHistory::Thread& thread = *answer->thread;

    std::vector<Message> base;
    if (incremental && thread.changed >= model_.state_.changeSequence) {
        // The thread knows every change the transcript knows: up to its sequence, its copies are
        // the current ones, and what it no longer holds has gone.
        for (const auto& message : model_.state_.messages)
            if (message.sequence > thread.sequence) base.push_back(message);
    } else {
        base = model_.state_.messages;
    }
    const QDateTime current = model_.now();
    QSet<QUuid> knownIds;
    for (const auto& message : base)
        knownIds.insert(message.id);
    std::vector<Message> next = std::move(base);
    const bool baseEmpty = next.empty();
    for (const auto& message : answer->orderedMessages) {
        if (knownIds.contains(message.id) || model_.state_.deletedMessages.contains(message.id)) continue;
        if (message.expiresAt && *message.expiresAt <= current) continue;
        next.push_back(message);
    }
    if (!baseEmpty) sortBySequence(next);
    model_.setMessages(std::move(next));

    std::set<QUuid> held;
    for (const auto& [id, row] : thread.rows)
        held.insert(id);
    model_.dropPreviews(held);
    if (model_.state_.extraCursor < thread.extraCursor) {
        model_.state_.extraCursor = thread.extraCursor;
        model_.setDecorations(thread.decorations);
    }
    model_.state_.sequence = std::max(model_.state_.sequence, thread.sequence);
    model_.state_.changeSequence = std::max(model_.state_.changeSequence, thread.changed);
    // A send taken back from the outbox ends once the stored copy shows.
    model_.settlePending(held);
}

bool ConversationHistoryBridge::historyCurrent() const
{
    return lastHistoryCheckpoint_ && pendingHistoryChanges_.empty() &&
           lastHistoryCheckpoint_->sequence >= model_.state_.sequence &&
           lastHistoryCheckpoint_->changed >= model_.state_.changeSequence &&
           lastHistoryCheckpoint_->extraCursor >= model_.state_.extraCursor;
}

QCoro::Task<void> ConversationHistoryBridge::recordRound(std::vector<MessageChange> changes,
                                                         CancellationToken cancellation)
{
    if (cancellation.isCancelled()) co_return;
    OfflineHistoryCheckpoint checkpoint{model_.state_.sequence, model_.state_.changeSequence, model_.state_.extraCursor,
                                        model_.state_.decorations};
    if (lastHistoryCheckpoint_ && lastHistoryCheckpoint_->sequence >= checkpoint.sequence &&
        lastHistoryCheckpoint_->changed >= checkpoint.changed &&
        lastHistoryCheckpoint_->extraCursor >= checkpoint.extraCursor)
        co_return;

    if (!changes.empty()) {
        std::map<QUuid, const Message*> held;
        for (const auto& change : changes)
            held.emplace(change.id, nullptr);
        for (const auto& message : model_.state_.messages)
            if (const auto entry = held.find(message.id); entry != held.end()) entry->second = &message;
        for (const auto& change : changes) {
            const auto pending = pendingHistoryChanges_.find(change.id);
            const std::int64_t version = pending != pendingHistoryChanges_.end() ? pending->second.version : 0;
            if (change.sequence <= version) continue;
            OfflineHistoryChange record;
            record.id = change.id;
            record.version = change.sequence;
            if (const Message* message = held.at(change.id))
                record.row = OfflineHistoryRow{*message, std::nullopt, false};
            record.removed = !record.row;
            pendingHistoryChanges_[change.id] = std::move(record);
        }
    }

    const std::shared_ptr<OfflineHistory> history = model_.history();
    if (!history) co_return;
    std::vector<OfflineHistoryChange> handed;
    handed.reserve(pendingHistoryChanges_.size());
    for (const auto& [id, change] : pendingHistoryChanges_)
        handed.push_back(change);
    std::vector<OfflineHistoryRow> rows;
    rows.reserve(model_.state_.messages.size());
    for (const auto& message : model_.state_.messages)
        rows.push_back(OfflineHistoryRow{message, std::nullopt, false});

    const parlume::CancellationToken lifetime = model_.lifetime_.token();
    OfflineHistory::StoreOptions options;
    options.cutoff = model_.removedThrough_;
    options.checkpoint = checkpoint;
    const bool stored = co_await history->store(model_.client_.peer, std::move(rows), handed, std::move(options));
    lifetime.throwIfCancelled();
    if (!stored) co_return;
    lastHistoryCheckpoint_ = std::move(checkpoint);
    // A newer change for the same message that came while the history wrote stays pending.
    for (const auto& change : handed)
        if (const auto entry = pendingHistoryChanges_.find(change.id);
            entry != pendingHistoryChanges_.end() && entry->second.version == change.version)
            pendingHistoryChanges_.erase(entry);
}

} // namespace zelvo
