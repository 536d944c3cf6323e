// What the user read on this device leaves the unread lists (and, ahead of the inbox, is never
// counted later); a whole conversation is marked read in batches; delivery receipts of new
// messages go to the relay in batches.

#include "ZelvoChat/Inbox/InboxReadMarking.h"

#include <QPointer>
#include <QScopeGuard>

#include <algorithm>
#include <functional>
#include <memory>

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Direct/RelayClient.h"
#include "ParlumeCore/Groups/GroupClient.h"
#include "ZelvoChat/Build/Logging.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Inbox/InboxDecisions.h"
#include "ZelvoChat/Inbox/InboxReactions.h"
#include "ZelvoChat/Inbox/InboxUnreadState.h"

namespace zelvo {

using Unread = InboxUnreadState::Unread;

InboxReadMarking::InboxReadMarking(InboxContext& context, InboxUnreadState& unread, InboxDecisions& decisions,
                                   InboxReactions& reactions, QObject* parent)
    : QObject(parent), context_(context), unread_(unread), decisions_(decisions), reactions_(reactions)
{}

InboxReadMarking::~InboxReadMarking()
{
    // Coroutines still waiting hold a copy of this token; once it is cancelled, the scope guard in
    // `markConversationRead` no longer touches the members.
    lifetime_.cancel();
}

void InboxReadMarking::clear()
{
    // `markingRead_` is left alone: a marking still under way takes its own conversation out when
    // it ends.
    readAhead_.clear();
    pendingReceipts_.clear();
    pendingGroupReceipts_.clear();
}

bool InboxReadMarking::recordUnread(const QUuid& chat, const QUuid& id, std::int64_t sequence,
                                    std::optional<Seconds> expires)
{
    // A read-ahead mark is used up by the message it was waiting for, and a conversation's empty
    // set goes with its last mark.
    if (const auto ahead = readAhead_.find(chat); ahead != readAhead_.end() && ahead->second.contains(sequence)) {
        ahead->second.erase(sequence);
        if (ahead->second.empty()) readAhead_.erase(ahead);
        return false;
    }
    // Without a state no entry is stored, and an id already listed is not added twice; the answer
    // is true in both cases, since it only tells that the message was not read ahead.
    if (unread_.state()) {
        auto& list = unread_.state()->unread[chat];
        if (std::ranges::find(list, id, &Unread::id) == list.end()) list.push_back(Unread{id, sequence, expires});
    }
    return true;
}

std::set<std::int64_t> InboxReadMarking::unreadSequences(const QUuid& chat) const
{
    // The set puts the sequences in ascending order without duplicates, which gives
    // `markConversationRead` its batches lowest first.
    std::set<std::int64_t> sequences;
    if (!unread_.state()) return sequences;
    const auto found = unread_.state()->unread.find(chat);
    if (found == unread_.state()->unread.end()) return sequences;
    for (const auto& entry : found->second)
        sequences.insert(entry.sequence);
    return sequences;
}

void InboxReadMarking::markRead(const QUuid& chat, const std::vector<std::int64_t>& sequences, bool isGroup)
{
    // The cursor is how far the inbox has come: one for direct messages, one per group. It stays 0
    // without a state or for an unknown group, so every positive sequence then counts as read
    // ahead.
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
    // With a cursor at 40 and sequences 38 and 41 read, 41 is remembered for `recordUnread`, while
    // 38 can only leave the unread list below.
    for (const auto sequence : sequences)
        if (sequence > cursor) {
            readAhead_[chat].insert(sequence);
            ahead = true;
        }
    if (ahead) unread_.advanceRevision();

    // Read-ahead marks were stored before this point, so they are kept even while there is no
    // state.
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
    // Reading what was not listed as unread ends here, without a signal or a withdrawn
    // notification.
    if (removed.empty()) return;
    unread_.advanceRevision();
    // A conversation with nothing left unread loses its entry instead of keeping an empty list.
    if (kept.empty())
        unread_.state()->unread.erase(found);
    else
        found->second = std::move(kept);
    // Notifications are withdrawn by message id, which is why the ids were gathered along with the
    // split.
    decisions_.withdrawNotifications(removed);
    Q_EMIT unreadRemoved();
}

QCoro::Task<void> InboxReadMarking::sendPendingReceipts(const ConversationDirectory& directory,
                                                        parlume::CancellationToken token)
{
    if (!directory.context().settings()) co_return;
    // Settings and receipts are copied because the loop suspends while sending, and `queueReceipt`
    // or `clear` may change the originals meanwhile.
    const auto settings = *directory.context().settings();
    const auto pending = pendingReceipts_;
    const parlume::CancellationToken lifetime = lifetime_.token();
    for (const auto& [chat, sequences] : pending) {
        if (token.isCancelled()) continue;
        const auto contact = std::ranges::find(settings.contacts, chat, &parlume::ConversationSettings::Contact::id);
        // Receipts for a chat that is not among the contacts stay queued.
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
        // With 250 sequences waiting, the lowest 100 go now and 150 stay in `pendingReceipts_`.
        if (batch.size() > receiptBatch) batch.resize(receiptBatch);
        if (batch.empty()) continue;
        // A failed batch stays pending for the next pass; the model gone meanwhile ends the task.
        const auto sent = [](QCoro::Task<void> sending) -> QCoro::Task<bool> {
            // The error becomes a false result, so one conversation's failure does not stop the
            // loop for the others.
            try {
                co_await std::move(sending);
                co_return true;
            } catch (...) {
                co_return false;
            }
        };
        auto sending = parlume::guarded(lifetime, sent(client->sendReceipts(batch, false, token)));
        if (!co_await std::move(sending)) continue;
        if (token.isCancelled()) co_return;
        // Looked up afresh after the wait, as `clear` may have emptied the map. Only the sequences
        // of the batch are erased, so receipts queued during the sending stay for the next pass.
        const auto current = pendingReceipts_.find(chat);
        if (current == pendingReceipts_.end()) continue;
        for (const auto sequence : batch)
            current->second.erase(sequence);
        if (current->second.empty()) pendingReceipts_.erase(current);
    }
}

// Static, with its arguments held by value in the coroutine: it touches no member and can outlive
// the model.
QCoro::Task<void> InboxReadMarking::sendDirectReadReceipts(parlume::RelayConfiguration configuration,
                                                           std::vector<std::int64_t> sequences)
{
    try {
        // The client lives in the coroutine's frame, so it lasts until the awaited sending has
        // ended.
        const parlume::RelayClient client(configuration);
        co_await client.sendReceipts(std::move(sequences), true);
    } catch (...) {
        // The conversation's own poll sends its read receipts too.
        qCInfo(lcInbox) << "Read receipts from a notification were not sent:"
                        << failureSummary(std::current_exception());
    }
}

QCoro::Task<void> InboxReadMarking::sendGroupReadReceipts(parlume::RelayConfiguration configuration, QUuid group,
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

QCoro::Task<void> InboxReadMarking::markConversationRead(QUuid chat, ConversationDirectory& directory,
                                                         parlume::CancellationToken token)
{
    // A second request for a conversation already being marked returns at once, so its receipts
    // are not sent twice side by side.
    if (markingRead_.contains(chat)) co_return;
    if (!directory.context().settings()) co_return;
    // Kept to recognise the account after each wait; see `sameAccount`.
    const parlume::RelayConfiguration start = directory.context().settings()->relayConfiguration();
    // Taken once at the start: messages that arrive during the marking are not part of it and stay
    // unread.
    const std::set<std::int64_t> unread = unreadSequences(chat);
    const std::vector<std::int64_t> sequences(unread.begin(), unread.end());

    // The sender of the receipts: the accepted group, else the active contact, else nothing.
    std::function<QCoro::Task<void>(std::vector<std::int64_t>)> send;
    bool isGroup = false;
    const auto& groups = directory.context().groups();
    if (std::ranges::any_of(groups, [&](const VerifiedGroup& group) { return group.accepted && group.id() == chat; })) {
        // The function stored in `send` shares ownership of the client, which keeps it alive for
        // all the batches.
        auto client = std::make_shared<parlume::GroupClient>(start, context_.clock());
        send = [client, chat, token](std::vector<std::int64_t> batch) {
            return client->sendReceipts(std::move(batch), chat, true, token);
        };
        isGroup = true;
    } else {
        const auto contact = directory.names().activeContact(chat);
        // Neither an accepted group nor an active contact: left before anything has been changed
        // or signalled.
        if (!contact) co_return;
        auto client = std::make_shared<parlume::RelayClient>(
            directory.context().settings()->relayConfiguration(*contact), context_.clock());
        send = [client, token](std::vector<std::int64_t> batch) {
            return client->sendReceipts(std::move(batch), true, token);
        };
    }

    reactions_.forget(chat);
    markingRead_.insert(chat);
    Q_EMIT markingReadChanged();
    // The guard gets its own copy of the token, so it can learn that the model is gone without
    // reading a member.
    const parlume::CancellationToken lifetime = lifetime_.token();
    // The directory may be destroyed while a batch is being sent; the pointer then turns null and
    // `sameAccount` fails.
    QPointer<ConversationDirectory> owner(&directory);
    // However the marking ends, the conversation leaves the list of those being marked.
    const auto finished = qScopeGuard([this, lifetime, chat] {
        if (lifetime.isCancelled()) return;
        if (markingRead_.erase(chat) > 0) Q_EMIT markingReadChanged();
    });
    const auto sameAccount = [&] {
        return owner && owner->context().settings() && owner->context().settings()->relayConfiguration() == start;
    };

    // No receipts to send, yet the conversation may still carry an unread mark of its own, so that
    // is cleared here.
    if (sequences.empty()) {
        directory.presentations().clearUnreadMark(chat);
        co_return;
    }
    // With 250 unread, the batches cover positions 0 to 99, 100 to 199 and 200 to 249.
    for (std::size_t first = 0; first < sequences.size(); first += receiptBatch) {
        token.throwIfCancelled();
        if (!sameAccount()) co_return;
        const std::size_t last = std::min(sequences.size(), first + receiptBatch);
        std::vector<std::int64_t> batch(sequences.begin() + static_cast<std::ptrdiff_t>(first),
                                        sequences.begin() + static_cast<std::ptrdiff_t>(last));
        // `send` gets a copy of the batch, because `markRead` needs the same sequences afterwards.
        auto sending = parlume::guarded(lifetime, send(batch));
        // An error leaves the function from here: batches already taken stay read, this one and
        // the later ones stay unread, and the unread mark is kept.
        co_await std::move(sending);
        // Checked again after the wait, so that receipts sent for one account do not alter the
        // unread lists of another.
        if (!sameAccount()) co_return;
        markRead(chat, batch, isGroup);
        // The unread mark goes only after the last batch, through `owner`, which `sameAccount` has
        // just found alive.
        if (last == sequences.size()) {
            owner->presentations().clearUnreadMark(chat);
            co_return;
        }
    }
}

} // namespace zelvo
