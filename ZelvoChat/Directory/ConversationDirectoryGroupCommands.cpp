// The group commands the views call: creating a group, running a group operation, temporary
// membership, the account's own group title, and removing conversations and groups.

#include "ZelvoChat/Directory/ConversationDirectory.h"

#include "ParlumeCore/Attachments/EncryptedImageCache.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Inbox/InboxPage.h"
#include "ZelvoChat/Conversation/OfflineHistory.h"

#include <QPointer>

namespace zelvo {

using parlume::CancelledError;
using parlume::DeviceIdentity;
using parlume::GroupChat;
using parlume::GroupClient;
using parlume::MessagingError;
using parlume::RelayConfiguration;

namespace {

// Being noreturn, it lets callers use optionals and iterators directly after their guard without a
// further return.
[[noreturn]] void invalidGroup()
{
    throw MessagingError(MessagingError::Case::invalidGroup);
}

// A contact without a name is listed under its id text, so the member's name is not left empty.
GroupChat::Member memberOf(const ConversationDirectory::Contact& contact)
{
    return GroupChat::Member{contact.id, contact.name.isEmpty() ? parlume::uuidText(contact.id) : contact.name,
                             contact.publicKey};
}

} // namespace

// Creates the group on the relay with this device as first member, named by its pseudo or "Moi".
// The id is chosen by the caller and returned unchanged, even if the object is gone after the
// relay call.
QCoro::Task<QUuid> ConversationDirectory::createGroup(QUuid id, QString title, std::vector<Contact> members)
{
    if (!settings_ || !identity_) invalidGroup();
    const GroupClient client(settings_->relayConfiguration(), clock_);
    // A copy, because identity_ may change or disappear while the relay call is suspended.
    const DeviceIdentity identity = *identity_;
    std::vector<GroupChat::Member> chosen{
        GroupChat::Member{client.door.device(), ownPseudo().value_or(QStringLiteral("Moi")), identity.publicKeyText()}};
    for (const Contact& contact : members)
        chosen.push_back(memberOf(contact));
    const GroupChat group = GroupChat::make(id, client.door.device(), title, std::move(chosen));

    const QPointer<ConversationDirectory> self(this);
    co_await client.create(group, identity);
    if (!self) co_return id;
    markCreated(id);
    co_await refreshGroups();
    co_return id;
}

// Runs one group operation and then reloads the groups, so the list shows its result. If the
// operation throws, the reload is skipped and the error reaches the caller.
QCoro::Task<void>
ConversationDirectory::withGroupClient(std::function<QCoro::Task<void>(GroupClient, DeviceIdentity)> operation)
{
    if (!settings_ || !identity_) invalidGroup();
    const GroupClient client(settings_->relayConfiguration(), clock_);
    const QPointer<ConversationDirectory> self(this);
    // The operation may be a lambda coroutine that reads its captures from the closure. The
    // by-value parameter keeps that closure alive in this frame until the task has finished.
    auto running = operation(client, *identity_);
    co_await std::move(running);
    if (!self) co_return;
    co_await refreshGroups();
}

// Adds the contact to an accepted group through withGroupClient, handing the membership on as
// given. An unknown or unaccepted group throws invalidGroup.
QCoro::Task<void> ConversationDirectory::changeMembership(Contact contact, QUuid group,
                                                          std::optional<parlume::GroupTemporaryMembership> membership)
{
    const auto found = std::find_if(groups_.begin(), groups_.end(),
                                    [&](const VerifiedGroup& g) { return g.id() == group && g.accepted; });
    if (found == groups_.end()) invalidGroup();
    // A temporary member keeps the end it has: a change would need the member removed first.
    if (found->details.temporaryMembers.contains(contact.id)) co_return;
    // Copied because a refresh can replace groups_ during the relay call, which would leave the
    // iterator dangling.
    const auto details = found->details;
    const GroupChat::Member member = memberOf(contact);
    const std::function<QCoro::Task<void>(GroupClient, DeviceIdentity)> add =
        [member, details, membership](GroupClient client, DeviceIdentity identity) -> QCoro::Task<void> {
        const GroupClient::AddMemberOptions options{.shareHistory = false, .membership = membership};
        co_await client.addMember(member, details, identity, options);
    };
    co_await withGroupClient(add);
}

// Stores the title on the relay first and applies it here only from the relay's reply, using the
// revision rules that reconcileTitles also follows.
QCoro::Task<void> ConversationDirectory::setGroupTitle(std::optional<QString> title, QUuid group)
{
    if (!settings_ || !identity_) invalidGroup();
    const RelayConfiguration start = settings_->relayConfiguration();
    const QString key = presentationKey(settings_->device, group);
    const bool accepted = std::any_of(groups_.begin(), groups_.end(),
                                      [&](const VerifiedGroup& g) { return g.id() == group && g.accepted; });
    if (!accepted) invalidGroup();
    const GroupClient client(start, clock_);
    const DeviceIdentity identity = *identity_;

    const QPointer<ConversationDirectory> self(this);
    const parlume::AccountGroupTitle stored = co_await client.setAccountTitle(title, group, identity, false);
    if (!self || !sameAccount(start)) throw CancelledError();
    const auto recorded = groupTitleRevisions_.find(key);
    // Only a higher revision is applied: with 3 recorded, a reply of 4 passes and a reply of 3
    // stops here. With nothing recorded, revision 1 passes and 0 does not.
    const bool newer =
        recorded == groupTitleRevisions_.end() ? stored.revision > 0 : recorded->second < stored.revision;
    if (!newer) co_return;
    // Opening comes before the revision is recorded. If it throws, the old revision stands and a
    // later refresh can still apply this title.
    const std::optional<QString> opened = stored.openTitle(group, settings_->device, identity);
    groupTitleRevisions_[key] = stored.revision;
    if (presentation(group).customTitle != opened) setCustomTitle(opened, group);
}

// Removes a conversation up to the position the relay reports now. That position is fetched before
// anything is deleted, so a failed request leaves the conversation as it was.
QCoro::Task<void> ConversationDirectory::removeConversation(QUuid conversation)
{
    if (!settings_) invalidConfiguration();
    const RelayConfiguration start = settings_->relayConfiguration();
    const bool isGroup =
        std::any_of(groups_.begin(), groups_.end(), [&](const VerifiedGroup& g) { return g.id() == conversation; });

    const QPointer<ConversationDirectory> self(this);
    // Groups and direct conversations count differently: a group uses its own snapshot sequence,
    // any other conversation the cursor of the account's inbox.
    std::int64_t through = 0;
    if (isGroup) {
        const GroupClient client(start, clock_);
        const GroupClient::Snapshot snapshot = co_await client.snapshot(conversation);
        through = snapshot.sequence;
    } else {
        const parlume::InboxPage page = co_await parlume::InboxPage::fetch(start);
        through = page.cursor;
    }
    if (!self || !sameAccount(start)) invalidConfiguration();

    // The removal mark and the offline thread below get the same position, so both cut at the same
    // point.
    markRemoved(conversation, through, now().toSecsSinceEpoch());
    models_.erase(conversation);
    if (offlineHistory_) {
        if (const auto threads = offlineHistory_->threads()) co_await threads->clearThread(conversation, through);
    }
    co_await parlume::EncryptedImageCache::shared().forgetConversation(conversation, start);
}

// Takes the group off the list first, then clears what is stored for it. A standard exception in
// any step ends the remaining ones without reaching the caller.
QCoro::Task<void> ConversationDirectory::removeGroup(QUuid group)
{
    const QPointer<ConversationDirectory> self(this);
    try {
        auto kept = groups_;
        std::erase_if(kept, [&](const VerifiedGroup& g) { return g.id() == group; });
        // An unknown id leaves the list untouched. Passing groupsLoaded_ through keeps a removal
        // before the first load from marking the list as loaded.
        if (kept.size() != groups_.size()) setGroups(std::move(kept), groupsLoaded_);
        if (const auto history = offlineHistory_; history && !history->isInvalidated())
            co_await history->revokeGroup(group);
        if (!self) co_return;
        // Tested after the wait above, since the settings may have been cleared meanwhile; the
        // image cache needs their configuration.
        if (settings_)
            co_await parlume::EncryptedImageCache::shared().forgetConversation(group, settings_->relayConfiguration());
        if (!self) co_return;
        co_await saveOfflineDirectory();
        if (!self) co_return;
        co_await cacheProfiles({});
    } catch (const std::exception&) {
        // The group is gone from the list; a history or cache that failed only keeps some bytes.
    }
}

} // namespace zelvo
