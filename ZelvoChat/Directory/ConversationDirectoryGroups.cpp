#include "ZelvoChat/Directory/ConversationDirectory.h"

#include "ParlumeCore/Attachments/EncryptedImageCache.h"
#include "ParlumeCore/Groups/GroupClient.h"
#include "ZelvoChat/Directory/NameCollation.h"

#include <QPointer>

#include <algorithm>

namespace zelvo {

using parlume::AccountGroupTitle;
using parlume::CancellationToken;
using parlume::GroupClient;
using parlume::GroupDirectoryEntry;
using parlume::RelayConfiguration;

bool ConversationDirectory::sameAccount(const RelayConfiguration& configuration) const
{
    return settings_ && settings_->relayConfiguration() == configuration;
}

QCoro::Task<void> ConversationDirectory::refreshGroups(CancellationToken token)
{
    if (!settings_ || !identity_) co_return;
    const RelayConfiguration start = settings_->relayConfiguration();
    const QUuid device = settings_->device;
    const auto contacts = settings_->contacts;
    const parlume::DeviceIdentity identity = *identity_;
    const GroupClient client(start, clock_);
    const QPointer<ConversationDirectory> self(this);

    const std::vector<GroupDirectoryEntry> entries = co_await client.directory(token);
    if (!self || token.isCancelled() || !sameAccount(start)) co_return;

    // Entries are opened here, on this device: one that does not open or verify is left out.
    std::vector<VerifiedGroup> opened;
    std::set<QUuid> listedAccepted;
    for (const auto& entry : entries) {
        if (entry.accepted) listedAccepted.insert(entry.id);
        try {
            opened.push_back({entry.details(device, identity, contacts), entry.accepted});
        } catch (const std::exception&) {
            // Not shown this time; the next refresh tries again.
        }
    }
    std::vector<QString> titles;
    titles.reserve(opened.size());
    for (const auto& group : opened)
        titles.push_back(group.details.group.title);
    std::vector<VerifiedGroup> sorted;
    sorted.reserve(opened.size());
    for (const std::size_t position : NameCollation::order(titles))
        sorted.push_back(std::move(opened[position]));

    groupsLoaded_ = true;
    const bool unopenedLost = std::any_of(unopenedGroups_.begin(), unopenedGroups_.end(),
                                          [&](const QUuid& group) { return !listedAccepted.contains(group); });
    if (sorted != groups_ || unopenedLost) {
        std::set<QUuid> active;
        for (const auto& group : sorted) {
            if (group.accepted) active.insert(group.id());
        }
        // Only a group the relay no longer lists as accepted is lost; one that merely failed to
        // open keeps its thread and its images for the next refresh.
        std::set<QUuid> revoked;
        for (const auto& group : groups_) {
            if (group.accepted && !listedAccepted.contains(group.id())) revoked.insert(group.id());
        }
        for (const QUuid& group : unopenedGroups_) {
            if (!listedAccepted.contains(group)) revoked.insert(group);
        }
        // Accepted groups left out only because they did not open: still the account's.
        unopenedGroups_.clear();
        for (const QUuid& group : listedAccepted) {
            if (!active.contains(group)) unopenedGroups_.insert(group);
        }
        setGroups(sorted, true);
        if (const auto history = offlineHistory_) co_await history->updateRevokedGroups(active, revoked);
        for (const QUuid& group : revoked)
            co_await parlume::EncryptedImageCache::shared().forgetConversation(group, start);
    }

    if (!self || token.isCancelled() || !sameAccount(start)) co_return;
    expireTemporaryAccess();
    co_await saveOfflineDirectory(token);
    if (!self) co_return;
    co_await cacheProfiles({}, token);
    if (!self) co_return;
    co_await reconcileTitles(entries, start, client, token);
}

// The account's private titles live on the relay, sealed to this device; the custom titles live
// here. A newer title on the relay wins; a local title the relay lacks is offered once.
QCoro::Task<void> ConversationDirectory::reconcileTitles(std::vector<GroupDirectoryEntry> entries,
                                                         RelayConfiguration start, GroupClient client,
                                                         CancellationToken token)
{
    const QPointer<ConversationDirectory> self(this);
    std::set<QUuid> active;
    for (const auto& group : groups_) {
        if (group.accepted) active.insert(group.id());
    }
    const auto current = [&] { return self && !token.isCancelled() && sameAccount(start) && identity_; };
    // Opens a title newer than the one recorded and applies it as the custom title.
    const auto apply = [&](const QUuid& group, const QString& key, const AccountGroupTitle& title) {
        std::optional<QString> text;
        try {
            text = title.openTitle(group, settings_->device, *identity_);
        } catch (const std::exception&) {
            return;
        }
        groupTitleRevisions_[key] = title.revision;
        if (presentation(group).customTitle != text) setCustomTitle(text, group);
    };

    for (const auto& entry : entries) {
        if (!active.contains(entry.id)) continue;
        if (!current()) co_return;
        if (!entry.accountTitle) continue;
        const QString key = presentationKey(settings_->device, entry.id);
        const auto recorded = groupTitleRevisions_.find(key);
        if (entry.accountTitle->revision > 0) {
            if (recorded != groupTitleRevisions_.end() && recorded->second >= entry.accountTitle->revision) continue;
            apply(entry.id, key, *entry.accountTitle);
            continue;
        }
        if (recorded != groupTitleRevisions_.end()) continue;
        const auto local = presentation(entry.id).customTitle;
        if (!local) continue;
        AccountGroupTitle stored;
        try {
            stored = co_await client.setAccountTitle(local, entry.id, *identity_, true, token);
        } catch (const std::exception&) {
            // Nothing recorded: the next refresh offers the title again.
            continue;
        }
        if (!current()) co_return;
        const auto after = groupTitleRevisions_.find(key);
        const std::int64_t known = after == groupTitleRevisions_.end() ? 0 : after->second;
        if (stored.revision > known) apply(entry.id, key, stored);
    }
}

} // namespace zelvo
