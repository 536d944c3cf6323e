// Deletions and new lifetimes of delivered messages, and the unread lists brought in line with
// the relay's own markers.

#include "ZelvoChat/Inbox/InboxNotifications.h"

#include "ParlumeCore/Attachments/EncryptedImageCache.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"

namespace zelvo {

using parlume::InboxPage;

QCoro::Task<void> InboxNotifications::applyChanges(std::vector<InboxPage::Change> changes,
                                                   parlume::RelayConfiguration configuration)
{
    const auto alive = alive_;
    for (const auto& change : changes) {
        applyMessageChange(change.id, change.removed, change.expiresAt);
        std::optional<QDateTime> expiresAt;
        if (change.expiresAt) expiresAt = dateOf(*change.expiresAt);
        auto applying = parlume::EncryptedImageCache::shared().applyChange(change.id, std::nullopt, configuration,
                                                                           change.removed, expiresAt);
        co_await std::move(applying);
        if (!*alive) co_return;
    }
}

void InboxNotifications::replaceUnread(const std::vector<InboxPage::Unread>& markers,
                                       const ConversationDirectory& directory)
{
    std::set<QUuid> known;
    if (directory.settings())
        for (const auto& contact : directory.settings()->contacts)
            if (!directory.stoppedStatus(contact.id)) known.insert(contact.id);
    for (const auto& group : directory.groups())
        if (group.accepted) known.insert(group.id());

    std::map<QUuid, std::vector<Unread>> unread;
    std::set<QUuid> listed;
    for (const auto& marker : markers) {
        if (!known.contains(marker.chat)) continue;
        const auto removedThrough = directory.presentation(marker.chat).removedThrough;
        if (removedThrough && marker.sequence <= *removedThrough) continue;
        unread[marker.chat].push_back(Unread{marker.id, marker.sequence, marker.expires});
        listed.insert(marker.id);
    }
    if (!state_) return;

    std::set<QUuid> gone;
    for (const auto& [chat, entries] : state_->unread)
        for (const auto& entry : entries)
            if (!listed.contains(entry.id)) gone.insert(entry.id);
    state_->unread = std::move(unread);
    withdrawNotifications(gone);
}

QCoro::Task<bool> InboxNotifications::resyncUnread(parlume::RelayConfiguration configuration,
                                                   const ConversationDirectory& directory,
                                                   parlume::CancellationToken token)
{
    const std::int64_t revision = unreadRevision_;
    const auto alive = alive_;
    auto fetch = fetchUnread;
    const auto markers = co_await fetch(configuration, token);
    if (!*alive || token.isCancelled() || unreadRevision_ != revision) co_return false;
    if (!directory.settings() || directory.settings()->relayConfiguration() != configuration) co_return false;
    replaceUnread(markers, directory);
    co_return true;
}

} // namespace zelvo
