// What the rest of the application tells the inbox around its loop: the conversation on screen,
// the account left behind, a conversation removed through a sequence, and the read marking of a
// whole conversation on the user's behalf.

#include "ZelvoChat/Inbox/InboxNotifications.h"

#include <QScopeGuard>

#include "ParlumeCore/Direct/RelayClient.h"
#include "ParlumeCore/Groups/GroupClient.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"

namespace zelvo {

void InboxNotifications::setVisibleConversation(std::optional<InboxSelection> selection, bool foreground)
{
    context_.visibleConversation = selection;
    context_.foreground = foreground;
    if (!foreground) {
        setMessageNotice(std::nullopt);
        return;
    }
    if (selection && conversationReactions_.erase(selection->chat) > 0) Q_EMIT conversationReactionsChanged();
    const std::optional<InboxSelection> noticed =
        messageNotice() ? std::optional<InboxSelection>(messageNotice()->selection) : std::nullopt;
    if (noticed == selection) setMessageNotice(std::nullopt);
    if (nextPreviewExpiry_ && currentDate().toMSecsSinceEpoch() >= *nextPreviewExpiry_ * 1000) {
        pruneExpired();
        commitState();
    }
}

void InboxNotifications::clearSyncState()
{
    previews_.clear();
    if (!missedCalls_.empty()) {
        missedCalls_.clear();
        Q_EMIT missedCallsChanged();
    }
    if (!activeGroupCalls_.empty()) {
        activeGroupCalls_.clear();
        Q_EMIT activeGroupCallsChanged();
    }
    readAhead_.clear();
    pendingReceipts_.clear();
    pendingGroupReceipts_.clear();
}

void InboxNotifications::reset()
{
    unread_.state().reset();
    decisions_.forgetLastWizz();
    pendingReactions_.clear();
    if (!conversationReactions_.empty()) {
        conversationReactions_.clear();
        Q_EMIT conversationReactionsChanged();
    }
    context_.visibleConversation.reset();
    context_.foreground = false;
    setMessageNotice(std::nullopt);

    clearSyncState();
    unread_.forget();

    if (previewExpiryTask_) previewExpiryTask_->cancel();
    nextPreviewExpiry_.reset();

    unread_.advanceRevision();
    if (context_.environment().notifications) {
        context_.environment().notifications->removeAllDelivered();
        context_.environment().notifications->removeAllPending();
    }
    updateDockBadge();
}

void InboxNotifications::forgetConversation(const QUuid& chat, std::int64_t through)
{
    unread_.advanceRevision();

    if (const auto shown = conversationReactions_.find(chat);
        shown != conversationReactions_.end() && shown->second.sequence <= through) {
        conversationReactions_.erase(shown);
        Q_EMIT conversationReactionsChanged();
    }

    previews_.forgetConversation(chat, through);

    QStringList identifiers;
    if (unread_.state()) {
        if (const auto list = unread_.state()->unread.find(chat); list != unread_.state()->unread.end()) {
            std::erase_if(list->second, [&](const Unread& entry) {
                if (entry.sequence > through) return false;
                identifiers.append(parlume::uuidText(entry.id));
                return true;
            });
            if (list->second.empty()) unread_.state()->unread.erase(list);
        }
    }
    if (!identifiers.isEmpty() && context_.environment().notifications)
        context_.environment().notifications->removeDelivered(identifiers);

    commitState();
}

std::vector<OfflineHistoryChange>
InboxNotifications::historyChanges(const std::vector<parlume::InboxPage::Change>& changes, std::int64_t version)
{
    std::vector<OfflineHistoryChange> converted;
    converted.reserve(changes.size());
    for (const auto& change : changes) {
        std::optional<QDateTime> expiresAt;
        if (change.expiresAt) expiresAt = dateOf(*change.expiresAt);
        converted.push_back(OfflineHistoryChange{change.id, version, std::nullopt, expiresAt, change.removed});
    }
    return converted;
}

QCoro::Task<void> InboxNotifications::markConversationRead(QUuid chat, ConversationDirectory& directory,
                                                           parlume::CancellationToken token)
{
    if (markingRead_.contains(chat)) co_return;
    if (!directory.settings()) co_return;
    const parlume::RelayConfiguration start = directory.settings()->relayConfiguration();
    const std::set<std::int64_t> unread = unreadSequences(chat);
    const std::vector<std::int64_t> sequences(unread.begin(), unread.end());

    // The sender of the receipts: the accepted group, else the active contact, else nothing.
    std::function<QCoro::Task<void>(std::vector<std::int64_t>)> send;
    bool isGroup = false;
    const auto& groups = directory.groups();
    if (std::ranges::any_of(groups, [&](const VerifiedGroup& group) { return group.accepted && group.id() == chat; })) {
        auto client = std::make_shared<parlume::GroupClient>(start, context_.clock());
        send = [client, chat, token](std::vector<std::int64_t> batch) {
            return client->sendReceipts(std::move(batch), chat, true, token);
        };
        isGroup = true;
    } else {
        const auto contact = directory.activeContact(chat);
        if (!contact) co_return;
        auto client = std::make_shared<parlume::RelayClient>(directory.settings()->relayConfiguration(*contact),
                                                             context_.clock());
        send = [client, token](std::vector<std::int64_t> batch) {
            return client->sendReceipts(std::move(batch), true, token);
        };
    }

    if (conversationReactions_.erase(chat) > 0) Q_EMIT conversationReactionsChanged();
    markingRead_.insert(chat);
    Q_EMIT markingReadChanged();
    const parlume::CancellationToken lifetime = lifetime_.token();
    QPointer<ConversationDirectory> owner(&directory);
    // However the marking ends, the conversation leaves the list of those being marked.
    const auto finished = qScopeGuard([this, lifetime, chat] {
        if (lifetime.isCancelled()) return;
        if (markingRead_.erase(chat) > 0) Q_EMIT markingReadChanged();
    });
    const auto sameAccount = [&] {
        return owner && owner->settings() && owner->settings()->relayConfiguration() == start;
    };

    if (sequences.empty()) {
        directory.clearUnreadMark(chat);
        co_return;
    }
    for (std::size_t first = 0; first < sequences.size(); first += receiptBatch) {
        if (token.isCancelled()) throw parlume::CancelledError();
        if (!sameAccount()) co_return;
        const std::size_t last = std::min(sequences.size(), first + receiptBatch);
        std::vector<std::int64_t> batch(sequences.begin() + static_cast<std::ptrdiff_t>(first),
                                        sequences.begin() + static_cast<std::ptrdiff_t>(last));
        auto sending = send(batch);
        co_await std::move(sending);
        lifetime.throwIfCancelled();
        if (!sameAccount()) co_return;
        markRead(chat, batch, isGroup);
        if (last == sequences.size()) {
            owner->clearUnreadMark(chat);
            co_return;
        }
    }
}

} // namespace zelvo
