// Membership and details commands of the group client: adding a member, the account's private
// title, leaving, handing the administration on, removing a member and the group picture.

#include "ParlumeCore/Appearance/ConversationAppearanceClient.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Groups/GroupClient.h"

#include <algorithm>

namespace parlume {

namespace {

// Marked noreturn so the compiler knows that code after a failed check, such as the dereference in
// addMember, is not reached.
[[noreturn]] void invalidGroup()
{
    throw MessagingError(MessagingError::Case::invalidGroup);
}

GroupClient::DetailsCommand detailsCommand(const QString& action, const QUuid& group)
{
    GroupClient::DetailsCommand command;
    command.action = action;
    command.group = group;
    return command;
}

} // namespace

// Adds a member in one command built up step by step: check the lists, seal the invitation for the
// newcomer and the notice for the present members, attach picture and appearance, stage history if
// asked, then send. An exception in any step before the last leaves the command unsent.
QCoro::Task<void> GroupClient::addMember(GroupChat::Member member, GroupDirectoryEntry::Details details,
                                         DeviceIdentity identity, AddMemberOptions options,
                                         CancellationToken cancellation) const
{
    // Keeps the client alive across the awaits below, whatever happens to the object the call was
    // made on.
    const GroupClient client = *this;
    // Refers into the by-value details parameter, which lives in the coroutine frame, so it stays
    // valid across the awaits.
    const GroupChat& group = details.group;

    std::vector<GroupChat::Member> activeMembers;
    activeMembers.reserve(details.active.size() + 1);
    for (const auto& memberID : details.active) {
        const GroupChat::Member* active = group.findMember(memberID);
        // Each active id needs a member record. With A and B active but only A in the group's
        // members, B ends the call here.
        if (!active) invalidGroup();
        activeMembers.push_back(*active);
    }
    const auto isActive = [&](const QUuid& id) {
        return std::find(details.active.begin(), details.active.end(), id) != details.active.end();
    };
    // Only an active member can tell the others who joined; checked before anything is sealed.
    if (isActive(member.id) || !isActive(client.door.device())) invalidGroup();

    activeMembers.push_back(member);
    // The invitation lists everyone who will be active, newcomer included. Adding C to A and B
    // gives A, B, C here, while the notice packets below go to A and B only.
    const GroupDirectoryEntry::Invite invite{group.title, group.owner, std::move(activeMembers), member.id};
    // The action and temporarySeconds, set near the end, both follow options.membership and must
    // agree: "add-temporary" comes with a duration, "add" without one.
    DetailsCommand command =
        detailsCommand(options.membership ? QStringLiteral("add-temporary") : QStringLiteral("add"), group.id);
    command.target = member.id;
    command.invitation =
        client.sealFor(encodeJson(invite), group.id, group.id, member, identity, GroupPacket::Purpose::invitation);
    // Addressed to the active list as it was before the addition, because the newcomer learns of
    // the group through the invitation instead.
    command.packets = client.sealPackets(encodeJson(member), group, QUuid::createUuid(), details.active, identity,
                                         GroupPacket::Purpose::member);
    // Without a group picture the icon field stays unset.
    if (details.avatar)
        command.icon =
            client.sealFor(*details.avatar, group.id, group.id, member, identity, GroupPacket::Purpose::icon);

    const ConversationAppearanceClient appearance{
        .door = client.door,
        .target = {QStringLiteral("group"), uuidText(group.id)},
        .scope = group.id,
        .purpose = GroupPacket::Purpose::appearance,
        .known = group.members,
        .active = QSet<QUuid>(details.active.begin(), details.active.end()),
    };
    // The token is copied here and for the history step, since later awaits still need it; only
    // the final call moves it.
    command.appearance = co_await appearance.packet(member, identity, cancellation);

    if (options.shareHistory) {
        // The staging id links two steps: the history is stored under it first, then the command
        // names it in history. Staging has to finish before the command is sent, because its
        // result fills the through field.
        const QUuid staging = QUuid::createUuid();
        command.through = co_await client.stageHistory(details, member, identity, staging, cancellation);
        command.history = staging;
    }
    // Sends along the active list that the checks and the packets above were based on.
    command.known = details.active;
    if (options.membership) command.temporarySeconds = rawValue(*options.membership);
    co_await client.details(std::move(command), std::move(cancellation));
}

QCoro::Task<AccountGroupTitle> GroupClient::setAccountTitle(std::optional<QString> title, QUuid group,
                                                            DeviceIdentity identity, bool onlyIfMissing,
                                                            CancellationToken cancellation) const
{
    // Runs before any sealing or network traffic; an absent title goes through the same check as a
    // given one.
    if (!AccountGroupTitle::isValidTitle(title)) invalidGroup();
    const QByteArray plaintext = encodeJson(AccountGroupTitle::Value{title});
    // Sealed by this device to its own key: only the account's devices ever read it.
    const GroupChat::Member self{door.device(), QString(), identity.publicKeyText()};
    DetailsCommand command = detailsCommand(QStringLiteral("account-title"), group);
    command.accountTitle =
        sealFor(plaintext, group, QUuid::createUuid(), self, identity, GroupPacket::Purpose::accountTitle);
    // Passed on for the relay to apply. The returned title is decoded from the relay's answer, not
    // taken from the argument, so callers should use the result.
    command.onlyIfMissing = onlyIfMissing;
    const QByteArray body = co_await details(std::move(command), std::move(cancellation));
    co_return decodeJson<AccountGroupTitle>(body);
}

QCoro::Task<void> GroupClient::leave(QUuid group, CancellationToken cancellation) const
{
    // Needs no target, unlike remove and transferAdmin, which name another member in that field.
    co_await details(detailsCommand(QStringLiteral("leave"), group), std::move(cancellation));
}

QCoro::Task<void> GroupClient::transferAdmin(QUuid group, QUuid to, CancellationToken cancellation) const
{
    DetailsCommand command = detailsCommand(QStringLiteral("transfer-admin"), group);
    // The target is the member who takes over the administration.
    command.target = to;
    co_await details(std::move(command), std::move(cancellation));
}

QCoro::Task<void> GroupClient::remove(QUuid group, QUuid member, CancellationToken cancellation) const
{
    DetailsCommand command = detailsCommand(QStringLiteral("remove"), group);
    command.target = member;
    co_await details(std::move(command), std::move(cancellation));
}

QCoro::Task<void> GroupClient::setIcon(std::optional<QByteArray> icon, GroupDirectoryEntry::Details details,
                                       DeviceIdentity identity, CancellationToken cancellation) const
{
    // Having no picture is itself content: nullopt becomes the marker, which is sealed and sent
    // just like image bytes, so removing a picture follows the same path as setting one.
    const QByteArray plaintext = icon.value_or(GroupDirectoryEntry::noIconMarker());
    DetailsCommand command = detailsCommand(QStringLiteral("icon"), details.group.id);
    // Sealed for the active members, with a fresh UUID for each change of picture.
    command.packets = sealPackets(plaintext, details.group, QUuid::createUuid(), details.active, identity,
                                  GroupPacket::Purpose::icon);
    // The explicit this-> is required: the parameter named details hides the method of the same
    // name.
    co_await this->details(std::move(command), std::move(cancellation));
}

} // namespace parlume
