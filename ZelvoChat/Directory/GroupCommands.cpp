// The group commands the views call: creating a group, running a group operation, temporary
// membership, the account's own group title, and removing conversations and groups.

#include "ZelvoChat/Directory/GroupCommands.h"

#include "ParlumeCore/Attachments/EncryptedImageCache.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Inbox/InboxPage.h"
#include "ZelvoChat/Conversation/OfflineHistory.h"
#include "ZelvoChat/Directory/AccountHistory.h"
#include "ZelvoChat/Directory/ConversationModels.h"
#include "ZelvoChat/Directory/ConversationPresentations.h"
#include "ZelvoChat/Directory/DirectoryContext.h"
#include "ZelvoChat/Directory/DirectoryGroups.h"

#include "ParlumeCore/Async/Guarded.h"

namespace zelvo {

using parlume::CancellationToken;
using parlume::guarded;

using parlume::CancelledError;
using parlume::DeviceIdentity;
using parlume::GroupChat;
using parlume::GroupClient;
using parlume::MessagingError;
using parlume::RelayConfiguration;

namespace {

[[noreturn]] void invalidGroup()
{
    throw MessagingError(MessagingError::Case::invalidGroup);
}

// A contact without a name goes into the group under the text of its id, so that the member's name
// is not left empty.
GroupChat::Member memberOf(const GroupCommands::Contact& contact)
{
    return GroupChat::Member{contact.id, contact.name.isEmpty() ? parlume::uuidText(contact.id) : contact.name,
                             contact.publicKey};
}

} // namespace

GroupCommands::GroupCommands(DirectoryContext& context, DirectoryGroups& groups, AccountHistory& history,
                             ConversationPresentations& presentations, ConversationModels& models, QObject* parent)
    : QObject(parent), context_(context), groups_(groups), history_(history), presentations_(presentations),
      models_(models)
{}

// Builds the whole group on this device, has the relay create it, and only then marks it as
// created, so a refused creation leaves no mark. Two contacts give three members, with this device
// first.
QCoro::Task<QUuid> GroupCommands::createGroup(QUuid id, QString title, std::vector<Contact> members)
{
    if (!context_.settings() || !context_.identity()) invalidGroup();
    const GroupClient client(context_.settings()->relayConfiguration(), context_.clock());
    const DeviceIdentity identity = *context_.identity();
    std::vector<GroupChat::Member> chosen{GroupChat::Member{
        client.door.device(), context_.ownPseudo().value_or(QStringLiteral("Moi")), identity.publicKeyText()}};
    for (const Contact& contact : members)
        chosen.push_back(memberOf(contact));
    const GroupChat group = GroupChat::make(id, client.door.device(), title, std::move(chosen));

    co_await guarded(lifetime_.token(), client.create(group, identity));
    presentations_.markCreated(id);
    co_await groups_.refreshGroups();
    co_return id;
}

QCoro::Task<void>
GroupCommands::withGroupClient(std::function<QCoro::Task<void>(GroupClient, DeviceIdentity)> operation)
{
    if (!context_.settings() || !context_.identity()) invalidGroup();
    const GroupClient client(context_.settings()->relayConfiguration(), context_.clock());
    // A lambda coroutine reads its captures from the lambda object, not from its own frame. The
    // by-value parameter keeps that object in this frame while the operation is awaited, so
    // callers may pass a local function.
    auto running = operation(client, *context_.identity());
    co_await guarded(lifetime_.token(), std::move(running));
    // Reached only if the operation succeeded; its error goes to the caller without a refresh.
    co_await groups_.refreshGroups();
}

QCoro::Task<void> GroupCommands::respondToGroupInvitation(QUuid group, bool accept)
{
    // The search takes in groups not yet accepted, since those are the ones with an invitation to
    // answer.
    const auto found = std::find_if(context_.groups().begin(), context_.groups().end(),
                                    [&](const VerifiedGroup& g) { return g.id() == group; });
    if (found == context_.groups().end()) invalidGroup();
    // Only a repeated acceptance stops here: declining a group already accepted is still sent.
    if (accept && found->accepted) co_return;
    const std::function<QCoro::Task<void>(GroupClient, DeviceIdentity)> answer =
        [group, accept](GroupClient client, DeviceIdentity) -> QCoro::Task<void> {
        co_await client.respondToInvitation(group, accept);
    };
    co_await withGroupClient(answer);
}

QCoro::Task<void> GroupCommands::changeMembership(Contact contact, QUuid group,
                                                  std::optional<parlume::GroupTemporaryMembership> membership)
{
    const auto found = std::find_if(context_.groups().begin(), context_.groups().end(),
                                    [&](const VerifiedGroup& g) { return g.id() == group && g.accepted; });
    if (found == context_.groups().end()) invalidGroup();
    // A temporary member keeps the end it has: a change would need the member removed first.
    if (found->details.temporaryMembers.contains(contact.id)) co_return;
    // Copied because found points into the context's list, which can be replaced while the request
    // is under way; the lambda below owns its copies.
    const auto details = found->details;
    const GroupChat::Member member = memberOf(contact);
    const std::function<QCoro::Task<void>(GroupClient, DeviceIdentity)> add =
        [member, details, membership](GroupClient client, DeviceIdentity identity) -> QCoro::Task<void> {
        const GroupClient::AddMemberOptions options{.shareHistory = false, .membership = membership};
        co_await client.addMember(member, details, identity, options);
    };
    co_await withGroupClient(add);
}

QCoro::Task<void> GroupCommands::setGroupTitle(std::optional<QString> title, QUuid group)
{
    if (!context_.settings() || !context_.identity()) invalidGroup();
    const RelayConfiguration start = context_.settings()->relayConfiguration();
    const QString key = presentationKey(context_.settings()->device, group);
    const bool accepted = std::any_of(context_.groups().begin(), context_.groups().end(),
                                      [&](const VerifiedGroup& g) { return g.id() == group && g.accepted; });
    if (!accepted) invalidGroup();
    const GroupClient client(start, context_.clock());
    const DeviceIdentity identity = *context_.identity();

    const parlume::AccountGroupTitle stored =
        co_await guarded(lifetime_.token(), client.setAccountTitle(title, group, identity, false));
    // The reply belongs to the account that asked, so after a change of account none of it may
    // reach the local titles. The relay may already have stored the title by then.
    if (!context_.sameAccount(start)) throw CancelledError();
    const auto recorded = groups_.titleRevision(key);
    // With nothing recorded, revision 0 is not newer and revision 1 is. With 3 recorded, a reply
    // of 3 or less is ignored and 4 is applied.
    const bool newer = !recorded ? stored.revision > 0 : *recorded < stored.revision;
    if (!newer) co_return;
    // Opened before the revision is recorded: if opening throws, the revision stays unrecorded and
    // a later reply carrying it still counts as newer.
    const std::optional<QString> opened = stored.openTitle(group, context_.settings()->device, identity);
    groups_.recordTitleRevision(key, stored.revision);
    if (presentations_.presentation(group).customTitle != opened) presentations_.setCustomTitle(opened, group);
}

// Finds out how far the conversation reaches, then hides it and clears its archived thread up to
// that same point. With a group snapshot at sequence 42, both markRemoved and clearThread are
// given 42.
QCoro::Task<void> GroupCommands::removeConversation(QUuid conversation)
{
    if (!context_.settings()) invalidConfiguration();
    const RelayConfiguration start = context_.settings()->relayConfiguration();
    const bool isGroup = std::any_of(context_.groups().begin(), context_.groups().end(),
                                     [&](const VerifiedGroup& g) { return g.id() == conversation; });

    const CancellationToken lifetime = lifetime_.token();
    std::int64_t through = 0;
    if (isGroup) {
        const GroupClient client(start, context_.clock());
        const GroupClient::Snapshot snapshot = co_await guarded(lifetime, client.snapshot(conversation));
        through = snapshot.sequence;
    } else {
        const parlume::InboxPage page = co_await guarded(lifetime, parlume::InboxPage::fetch(start));
        through = page.cursor;
    }
    // Checked before the first local change, so a change of account during the fetch leaves
    // everything here as it was.
    if (!context_.sameAccount(start)) invalidConfiguration();

    // Hiding comes first: if clearing the archive then fails, the error reaches the caller but the
    // conversation has already been marked removed.
    presentations_.markRemoved(conversation, through, context_.now().toSecsSinceEpoch());
    models_.forgetModel(conversation);
    if (history_.offlineHistory()) {
        if (const auto threads = history_.offlineHistory()->threads())
            co_await guarded(lifetime, threads->clearThread(conversation, through));
    }
    co_await guarded(lifetime, parlume::EncryptedImageCache::shared().forgetConversation(conversation, start));
}

QCoro::Task<void> GroupCommands::removeGroup(QUuid group)
{
    const CancellationToken lifetime = lifetime_.token();
    // Every failure ends it quietly, the object's going too.
    try {
        // The list is changed before the first suspension, so the group leaves it at once even if
        // a later step fails. For a group that is not listed the list is not set again, but the
        // cleaning below still runs.
        auto kept = context_.groups();
        std::erase_if(kept, [&](const VerifiedGroup& g) { return g.id() == group; });
        if (kept.size() != context_.groups().size()) context_.setGroups(std::move(kept), context_.groupsLoaded());
        if (const auto history = history_.offlineHistory(); history && !history->isInvalidated())
            co_await guarded(lifetime, history->revokeGroup(group));
        // Read again here because the settings may have gone while the history was being revoked;
        // without them there is no configuration to pass to the image cache.
        if (context_.settings())
            co_await guarded(lifetime, parlume::EncryptedImageCache::shared().forgetConversation(
                                           group, context_.settings()->relayConfiguration()));
        // The steps run in order, and one that fails skips those after it.
        co_await guarded(lifetime, history_.saveOfflineDirectory());
        co_await guarded(lifetime, history_.cacheProfiles({}));
    } catch (const std::exception&) {
        // The group is gone from the list; a history or cache that failed only keeps some bytes.
    }
}

} // namespace zelvo

#include "moc_GroupCommands.cpp"
