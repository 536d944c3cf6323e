// What the rest of the application tells the inbox around its loop: the conversation on screen,
// the account left behind and a conversation removed through a sequence.

#include "ZelvoChat/Inbox/InboxNotifications.h"

namespace zelvo {

void InboxNotifications::setVisibleConversation(std::optional<InboxSelection> selection, bool foreground)
{
    context_.visibleConversation = selection;
    context_.foreground = foreground;
    if (!foreground) {
        setMessageNotice(std::nullopt);
        return;
    }
    if (selection) reactions_.forget(selection->chat);
    const std::optional<InboxSelection> noticed =
        decisions_.messageNotice() ? std::optional<InboxSelection>(decisions_.messageNotice()->selection)
                                   : std::nullopt;
    if (noticed == selection) setMessageNotice(std::nullopt);
    if (nextPreviewExpiry_ && context_.currentDate().toMSecsSinceEpoch() >= *nextPreviewExpiry_ * 1000) {
        pruneExpired();
        commitState();
    }
}

void InboxNotifications::clearSyncState()
{
    previews_.clear();
    calls_.clear();
    readMarking_.clear();
}

void InboxNotifications::reset()
{
    unread_.state().reset();
    decisions_.forgetLastWizz();
    reactions_.clear();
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
    unread_.updateBadge();
}

void InboxNotifications::forgetConversation(const QUuid& chat, std::int64_t through)
{
    unread_.advanceRevision();

    reactions_.forgetThrough(chat, through);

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
        if (change.expiresAt) expiresAt = InboxContext::dateOf(*change.expiresAt);
        converted.push_back(OfflineHistoryChange{change.id, version, std::nullopt, expiresAt, change.removed});
    }
    return converted;
}

} // namespace zelvo
