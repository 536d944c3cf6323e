// The account's groups as the relay lists them, opened and checked on this device, and the
// account's private titles of its groups.

#include "ZelvoChat/Directory/DirectoryGroups.h"

#include "ParlumeCore/Attachments/EncryptedImageCache.h"
#include "ParlumeCore/Groups/GroupClient.h"
#include "ZelvoChat/Directory/AccountHistory.h"
#include "ZelvoChat/Directory/ConversationPresentations.h"
#include "ZelvoChat/Directory/DirectoryContext.h"
#include "ZelvoChat/Directory/NameCollation.h"

#include "ParlumeCore/Async/Guarded.h"

#include <algorithm>

namespace zelvo {

using parlume::guarded;

using parlume::AccountGroupTitle;
using parlume::CancellationToken;
using parlume::GroupClient;
using parlume::GroupDirectoryEntry;
using parlume::RelayConfiguration;

DirectoryGroups::DirectoryGroups(DirectoryContext& context, AccountHistory& history,
                                 ConversationPresentations& presentations, QObject* parent)
    : QObject(parent), context_(context), history_(history), presentations_(presentations)
{}

std::optional<std::int64_t> DirectoryGroups::titleRevision(const QString& key) const
{
    const auto found = groupTitleRevisions_.find(key);
    return found == groupTitleRevisions_.end() ? std::nullopt : std::optional(found->second);
}

QCoro::Task<void> DirectoryGroups::refreshGroups(CancellationToken token)
{
    if (!context_.settings() || !context_.identity()) co_return;
    const RelayConfiguration start = context_.settings()->relayConfiguration();
    const QUuid device = context_.settings()->device;
    const auto contacts = context_.settings()->contacts;
    const parlume::DeviceIdentity identity = *context_.identity();
    const GroupClient client(start, context_.clock());
    const CancellationToken lifetime = lifetime_.token();
    token = CancellationToken::combined(token, lifetime);

    const std::vector<GroupDirectoryEntry> entries = co_await guarded(lifetime, client.directory(token));
    if (token.isCancelled() || !context_.sameAccount(start)) co_return;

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

    context_.setGroupsLoaded(true);
    const bool unopenedLost = std::any_of(unopenedGroups_.begin(), unopenedGroups_.end(),
                                          [&](const QUuid& group) { return !listedAccepted.contains(group); });
    if (sorted != context_.groups() || unopenedLost) {
        std::set<QUuid> active;
        for (const auto& group : sorted) {
            if (group.accepted) active.insert(group.id());
        }
        // Only a group the relay no longer lists as accepted is lost; one that merely failed to
        // open keeps its thread and its images for the next refresh.
        std::set<QUuid> revoked;
        for (const auto& group : context_.groups()) {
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
        context_.setGroups(sorted, true);
        if (const auto history = history_.offlineHistory())
            co_await guarded(lifetime, history->updateRevokedGroups(active, revoked));
        for (const QUuid& group : revoked)
            co_await guarded(lifetime, parlume::EncryptedImageCache::shared().forgetConversation(group, start));
    }

    if (token.isCancelled() || !context_.sameAccount(start)) co_return;
    history_.expireTemporaryAccess();
    co_await guarded(lifetime, history_.saveOfflineDirectory(token));
    co_await guarded(lifetime, history_.cacheProfiles({}, token));
    co_await reconcileTitles(entries, start, client, token);
}

// The account's private titles live on the relay, sealed to this device; the custom titles live
// here. A newer title on the relay wins; a local title the relay lacks is offered once.
QCoro::Task<void> DirectoryGroups::reconcileTitles(std::vector<GroupDirectoryEntry> entries, RelayConfiguration start,
                                                   GroupClient client, CancellationToken token)
{
    // The token goes first in every check: a part that went leaves the loop before touching anything.
    token = CancellationToken::combined(token, lifetime_.token());
    std::set<QUuid> active;
    for (const auto& group : context_.groups()) {
        if (group.accepted) active.insert(group.id());
    }
    const auto current = [&] { return !token.isCancelled() && context_.sameAccount(start) && context_.identity(); };
    // Opens a title newer than the one recorded and applies it as the custom title.
    const auto apply = [&](const QUuid& group, const QString& key, const AccountGroupTitle& title) {
        std::optional<QString> text;
        try {
            text = title.openTitle(group, context_.settings()->device, *context_.identity());
        } catch (const std::exception&) {
            return;
        }
        groupTitleRevisions_[key] = title.revision;
        if (presentations_.presentation(group).customTitle != text) presentations_.setCustomTitle(text, group);
    };

    for (const auto& entry : entries) {
        if (!active.contains(entry.id)) continue;
        if (!current()) co_return;
        if (!entry.accountTitle) continue;
        const QString key = presentationKey(context_.settings()->device, entry.id);
        const auto recorded = groupTitleRevisions_.find(key);
        if (entry.accountTitle->revision > 0) {
            if (recorded != groupTitleRevisions_.end() && recorded->second >= entry.accountTitle->revision) continue;
            apply(entry.id, key, *entry.accountTitle);
            continue;
        }
        if (recorded != groupTitleRevisions_.end()) continue;
        const auto local = presentations_.presentation(entry.id).customTitle;
        if (!local) continue;
        AccountGroupTitle stored;
        try {
            stored =
                co_await guarded(token, client.setAccountTitle(local, entry.id, *context_.identity(), true, token));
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

#include "moc_DirectoryGroups.cpp"
