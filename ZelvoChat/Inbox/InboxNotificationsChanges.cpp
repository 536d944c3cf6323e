// Deletions and new lifetimes of delivered messages, across the parts that show them, and the
// unread lists brought in line with the relay's own markers.

#include "ZelvoChat/Inbox/InboxNotifications.h"

#include "ParlumeCore/Attachments/EncryptedImageCache.h"
#include "ZelvoChat/Attachments/AttachmentImagePresenter.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"

namespace zelvo {

using parlume::InboxPage;

void InboxNotifications::applyMessageChange(const QUuid& message, bool removed, std::optional<Seconds> expiresAt)
{
    std::optional<QDateTime> expiryDate;
    if (expiresAt) expiryDate = InboxContext::dateOf(*expiresAt);
    AttachmentImagePresenter::shared().applyMessageChange(message, removed, expiryDate, context_.currentDate());

    reactions_.applyMessageChange(message, removed, expiresAt);
    previews_.applyMessageChange(message, removed, expiresAt);

    if (auto& state = unread_.state()) {
        for (auto it = state->unread.begin(); it != state->unread.end();) {
            auto& entries = it->second;
            if (removed) {
                std::erase_if(entries, [&](const Unread& entry) { return entry.id == message; });
            } else {
                const auto first = std::ranges::find(entries, message, &Unread::id);
                if (first != entries.end()) first->expires = expiresAt;
            }
            // An emptied list leaves the map, like everywhere else the lists shrink.
            it = entries.empty() ? state->unread.erase(it) : std::next(it);
        }
    }

    if (!removed) return;
    decisions_.dismissNotice(message);
    if (context_.notifications()) context_.notifications()->removeDelivered({parlume::uuidText(message)});
}

QCoro::Task<void> InboxNotifications::applyChanges(std::vector<InboxPage::Change> changes,
                                                   parlume::RelayConfiguration configuration)
{
    const parlume::CancellationToken lifetime = lifetime_.token();
    for (const auto& change : changes) {
        applyMessageChange(change.id, change.removed, change.expiresAt);
        std::optional<QDateTime> expiresAt;
        if (change.expiresAt) expiresAt = InboxContext::dateOf(*change.expiresAt);
        auto applying = parlume::EncryptedImageCache::shared().applyChange(change.id, std::nullopt, configuration,
                                                                           change.removed, expiresAt);
        co_await std::move(applying);
        lifetime.throwIfCancelled();
    }
}

void InboxNotifications::replaceUnread(const std::vector<InboxPage::Unread>& markers,
                                       const ConversationDirectory& directory)
{
    std::set<QUuid> known;
    if (directory.context().settings())
        for (const auto& contact : directory.context().settings()->contacts)
            if (!directory.context().stoppedStatus(contact.id)) known.insert(contact.id);
    for (const auto& group : directory.context().groups())
        if (group.accepted) known.insert(group.id());

    std::map<QUuid, std::vector<Unread>> unread;
    std::set<QUuid> listed;
    for (const auto& marker : markers) {
        if (!known.contains(marker.chat)) continue;
        const auto removedThrough = directory.presentations().presentation(marker.chat).removedThrough;
        if (removedThrough && marker.sequence <= *removedThrough) continue;
        unread[marker.chat].push_back(Unread{marker.id, marker.sequence, marker.expires});
        listed.insert(marker.id);
    }
    if (!unread_.state()) return;

    std::set<QUuid> gone;
    for (const auto& [chat, entries] : unread_.state()->unread)
        for (const auto& entry : entries)
            if (!listed.contains(entry.id)) gone.insert(entry.id);
    unread_.state()->unread = std::move(unread);
    decisions_.withdrawNotifications(gone);
}

QCoro::Task<bool> InboxNotifications::resyncUnread(parlume::RelayConfiguration configuration,
                                                   const ConversationDirectory& directory,
                                                   parlume::CancellationToken token)
{
    const std::int64_t revision = unread_.revision();
    const parlume::CancellationToken lifetime = lifetime_.token();
    auto fetch = fetchUnread;
    const auto markers = co_await fetch(configuration, token);
    lifetime.throwIfCancelled();
    if (token.isCancelled() || unread_.revision() != revision) co_return false;
    if (!directory.context().settings() || directory.context().settings()->relayConfiguration() != configuration)
        co_return false;
    replaceUnread(markers, directory);
    co_return true;
}

} // namespace zelvo
