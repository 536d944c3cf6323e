// What the user read on this device leaves the unread lists (and, ahead of the inbox, is never
// counted later); delivery receipts of direct messages go to the relay in batches.

#include "ZelvoChat/Inbox/InboxNotifications.h"

#include "ParlumeCore/Direct/RelayClient.h"
#include "ParlumeCore/Groups/GroupClient.h"
#include "ZelvoChat/Build/Logging.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"

namespace zelvo {

std::set<std::int64_t> InboxNotifications::unreadSequences(const QUuid& chat) const
{
    std::set<std::int64_t> sequences;
    if (!unread_.state()) return sequences;
    const auto found = unread_.state()->unread.find(chat);
    if (found == unread_.state()->unread.end()) return sequences;
    for (const auto& entry : found->second)
        sequences.insert(entry.sequence);
    return sequences;
}

void InboxNotifications::markRead(const QUuid& chat, const std::vector<std::int64_t>& sequences, bool isGroup)
{
    std::int64_t cursor = 0;
    if (unread_.state()) {
        if (!isGroup) {
            cursor = unread_.state()->cursor;
        } else if (unread_.state()->groups) {
            const auto group = unread_.state()->groups->find(chat);
            if (group != unread_.state()->groups->end()) cursor = group->second.sequence;
        }
    }

    bool ahead = false;
    for (const auto sequence : sequences)
        if (sequence > cursor) {
            readAhead_[chat].insert(sequence);
            ahead = true;
        }
    if (ahead) unread_.advanceRevision();

    if (!unread_.state()) return;
    const auto found = unread_.state()->unread.find(chat);
    if (found == unread_.state()->unread.end()) return;
    const std::set<std::int64_t> read(sequences.begin(), sequences.end());
    std::set<QUuid> removed;
    std::vector<Unread> kept;
    for (const auto& entry : found->second) {
        if (read.contains(entry.sequence))
            removed.insert(entry.id);
        else
            kept.push_back(entry);
    }
    if (removed.empty()) return;
    unread_.advanceRevision();
    if (kept.empty())
        unread_.state()->unread.erase(found);
    else
        found->second = std::move(kept);
    withdrawNotifications(removed);
    commitState();
}

QCoro::Task<void> InboxNotifications::sendPendingReceipts(const ConversationDirectory& directory,
                                                          parlume::CancellationToken token)
{
    if (!directory.settings()) co_return;
    const auto settings = *directory.settings();
    const auto pending = pendingReceipts_;
    const parlume::CancellationToken lifetime = lifetime_.token();
    for (const auto& [chat, sequences] : pending) {
        if (token.isCancelled()) continue;
        const auto contact = std::ranges::find(settings.contacts, chat, &parlume::ConversationSettings::Contact::id);
        if (contact == settings.contacts.end()) continue;
        std::optional<parlume::RelayClient> client;
        try {
            client.emplace(settings.relayConfiguration(*contact), context_.clock());
        } catch (...) {
            // The receipts stay pending for a configuration the next pass may accept.
            qCWarning(lcInbox) << "Read receipts wait: no relay client for the conversation:"
                               << failureSummary(std::current_exception());
            continue;
        }
        // Lowest first; the rest waits for the next pass.
        std::vector<std::int64_t> batch(sequences.begin(), sequences.end());
        if (batch.size() > receiptBatch) batch.resize(receiptBatch);
        if (batch.empty()) continue;
        try {
            co_await client->sendReceipts(batch, false, token);
        } catch (...) {
            lifetime.throwIfCancelled(); // the model went while the receipts were on their way
            continue;
        }
        lifetime.throwIfCancelled();
        if (token.isCancelled()) co_return;
        const auto current = pendingReceipts_.find(chat);
        if (current == pendingReceipts_.end()) continue;
        for (const auto sequence : batch)
            current->second.erase(sequence);
        if (current->second.empty()) pendingReceipts_.erase(current);
    }
}

QCoro::Task<void> InboxNotifications::sendDirectReadReceipts(parlume::RelayConfiguration configuration,
                                                             std::vector<std::int64_t> sequences)
{
    try {
        const parlume::RelayClient client(configuration);
        co_await client.sendReceipts(std::move(sequences), true);
    } catch (...) {
        // The conversation's own poll sends its read receipts too.
        qCInfo(lcInbox) << "Read receipts from a notification were not sent:"
                        << failureSummary(std::current_exception());
    }
}

QCoro::Task<void> InboxNotifications::sendGroupReadReceipts(parlume::RelayConfiguration configuration, QUuid group,
                                                            std::vector<std::int64_t> sequences)
{
    try {
        const parlume::GroupClient client(configuration);
        co_await client.sendReceipts(std::move(sequences), group, true);
    } catch (...) {
        // The group's own poll sends its read receipts too.
        qCInfo(lcInbox) << "Group read receipts from a notification were not sent:"
                        << failureSummary(std::current_exception());
    }
}

} // namespace zelvo
