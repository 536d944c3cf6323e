/*
 * Builds the participant rows and runs the administrator's two actions on a member. Rows flow from
 * the shown group through memberRows() into the keyed list when refresh() is called. An action
 * takes two steps: proposeAdmin() or askRemoval() stores a copy of the member, which opens the
 * confirmation, then the confirm method takes that copy, clears it and hands an operation to the
 * model. The two pending members are independent of each other.
 */
#include "ZelvoChat/GroupViews/GroupParticipants.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Async/LocalZone.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"

#include <QLocale>

#include <algorithm>

namespace zelvo {

using parlume::DeviceIdentity;
using parlume::GroupClient;

namespace {

// The rows' order: the administrator first when active, then the other active ids; ids without a
// member left out.
std::vector<GroupManagementModel::Member> memberList(const parlume::GroupDirectoryEntry::Details& details)
{
    // Active ids A, B, C with administrator B give B, A, C. An administrator missing from the
    // active ids is not added.
    std::vector<QUuid> ids;
    if (std::find(details.active.begin(), details.active.end(), details.admin) != details.active.end())
        ids.push_back(details.admin);
    for (const QUuid& id : details.active) {
        if (id != details.admin) ids.push_back(id);
    }
    std::vector<GroupManagementModel::Member> members;
    for (const QUuid& id : ids) {
        if (const auto* member = details.group.findMember(id)) members.push_back(*member);
    }
    return members;
}

} // namespace

GroupParticipants::GroupParticipants(GroupManagementModel& model, ConversationDirectory& directory, QUuid group)
    : QObject(&model), model_(model), directory_(directory), group_(group), rows_(new KeyedListModel(this))
{}

void GroupParticipants::refresh()
{
    std::vector<KeyedListModel::Entry> entries;
    // Each entry is keyed by the member's id text, the same text that proposeAdmin() and
    // askRemoval() parse back.
    for (GroupMemberRow& row : memberRows())
        entries.push_back({row.id, QVariant::fromValue(row)});
    rows_->apply(std::move(entries));
}

std::vector<GroupMemberRow> GroupParticipants::memberRows() const
{
    std::vector<GroupMemberRow> rows;
    const auto group = model_.shownGroup();
    if (!group) return rows;
    const auto& details = group->details;
    const bool administrator = model_.isAdministrator();
    const QLocale french(QLocale::French, QLocale::France);
    for (const Member& member : memberList(details)) {
        GroupMemberRow row;
        row.id = parlume::uuidText(member.id);
        row.name = model_.displayName(member);
        if (const auto found = model_.profile(member.id); found && found->pseudo && !found->pseudo->isEmpty())
            row.pseudoLabel = QStringLiteral("@") + *found->pseudo;
        row.avatar = AvatarPicture::of(directory_.names().avatar(member.id), row.name);
        const auto temporary = details.temporaryMembers.find(member.id);
        // The administrator is tested first, so an administrator who also has a temporary entry
        // shows the role and not the end date.
        if (member.id == details.admin) {
            row.roleText = adminText;
            row.roleIsAdmin = true;
        } else if (temporary != details.temporaryMembers.end()) {
            // The abbreviated date and the short time of the French locale.
            row.roleText = untilText + french.toString(parlume::inLocalZone(temporary->second),
                                                       QStringLiteral("d MMM yyyy 'à' HH:mm"));
        }
        // Only an administrator gets actions, and never on the administrator's own row.
        if (administrator && member.id != details.admin) {
            // A temporary member can be removed but is not offered the administrator's role.
            row.offersAdmin = temporary == details.temporaryMembers.end();
            row.offersRemoval = true;
            row.adminLabel = QStringLiteral("Nommer ") + row.name + QStringLiteral(" administrateur");
            row.removeLabel = QStringLiteral("Retirer ") + row.name;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

QString GroupParticipants::removalButtonText() const
{
    return confirmation_ ? QStringLiteral("Retirer ") + confirmation_->name : QString();
}

QString GroupParticipants::transferMessage() const
{
    if (!successor_) return {};
    // The stored name is the fallback; a display name in the profile replaces it, looked up at
    // each call and not when the member was proposed.
    QString name = successor_->name;
    if (const auto found = model_.profile(successor_->id); found && found->displayName) name = *found->displayName;
    return name + QStringLiteral(" deviendra administrateur du groupe. Tu redeviendras membre.");
}

std::optional<GroupParticipants::Member> GroupParticipants::memberWith(const QString& id) const
{
    // Text that is not a strict id, or no shown group, gives no member, and callers store that
    // result as it is.
    const auto parsed = parlume::parseUuidStrict(id);
    const auto group = model_.shownGroup();
    if (!parsed || !group) return std::nullopt;
    return group->details.group.member(*parsed);
}

void GroupParticipants::proposeAdmin(const QString& member)
{
    if (!model_.isAdministrator()) return;
    // An id that matches no member clears an earlier proposal, so the confirmation closes instead
    // of keeping the previous member. The signal goes out in both cases.
    successor_ = memberWith(member);
    Q_EMIT changed();
}

void GroupParticipants::cancelTransfer()
{
    // Cancelling with nothing pending emits no signal.
    if (!successor_) return;
    successor_.reset();
    Q_EMIT changed();
}

void GroupParticipants::askRemoval(const QString& member)
{
    if (!model_.isAdministrator()) return;
    confirmation_ = memberWith(member);
    Q_EMIT changed();
}

void GroupParticipants::cancelRemoval()
{
    if (!confirmation_) return;
    confirmation_.reset();
    Q_EMIT changed();
}

QCoro::Task<void> GroupParticipants::confirmTransferNow()
{
    // The member is copied into the coroutine and the pending one cleared before the await, so a
    // second confirmation meanwhile finds nothing and sends nothing.
    const auto successor = successor_;
    successor_.reset();
    if (!successor) co_return;
    // The operation captures plain copies of the ids, so it does not reach back into this object
    // while it runs.
    const QUuid group = group_;
    const QUuid to = successor->id;
    // Named, not a temporary of the await: g++ 12 destroys such a temporary twice.
    const GroupManagementModel::Operation operation = [group, to](GroupClient client,
                                                                  DeviceIdentity) -> QCoro::Task<void> {
        co_await client.transferAdmin(group, to);
    };
    co_await model_.perform(operation);
}

QCoro::Task<void> GroupParticipants::confirmRemovalNow()
{
    // Same order as for the transfer: take the member, clear it, then await, so one confirmation
    // gives at most one removal.
    const auto member = confirmation_;
    confirmation_.reset();
    if (!member) co_return;
    const QUuid group = group_;
    const QUuid id = member->id;
    // Named, not a temporary of the await: g++ 12 destroys such a temporary twice.
    const GroupManagementModel::Operation operation =
        [group, id](GroupClient client, DeviceIdentity) -> QCoro::Task<void> { co_await client.remove(group, id); };
    co_await model_.perform(operation);
}

void GroupParticipants::confirmTransfer()
{
    // The coroutine is detached because the caller from QML cannot await it; the call returns
    // without waiting for the operation's result.
    parlume::detach(confirmTransferNow());
}

void GroupParticipants::confirmRemoval()
{
    parlume::detach(confirmRemovalNow());
}

} // namespace zelvo

#include "moc_GroupParticipants.cpp"
