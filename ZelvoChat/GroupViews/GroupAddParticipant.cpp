/*
 * Runs a two-step choice: the popover opens on the list of friends, a pick stores one of them in
 * adding_, and the addition turns that choice and its two switches into one operation handed to
 * the group model. Candidates are computed afresh from the shown group and the directory whenever
 * they are asked for, while the list model keeps what the last refresh gave it. The choice is
 * copied and cleared before the operation starts, so the popover holds no state of an addition
 * under way.
 */
#include "ZelvoChat/GroupViews/GroupAddParticipant.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Directory/NameCollation.h"

#include <algorithm>

namespace zelvo {

using parlume::DeviceIdentity;
using parlume::GroupClient;

// The group model is the QObject parent, so it deletes this object and the reference group_ stays
// valid for that long.
GroupAddParticipant::GroupAddParticipant(GroupManagementModel& group, ConversationDirectory& directory)
    : QObject(&group), group_(group), directory_(directory), candidates_(new KeyedListModel(this))
{}

bool GroupAddParticipant::offered() const
{
    // With no shown group or an unknown own id the answer is false.
    const auto group = group_.shownGroup();
    const auto own = group_.ownID();
    return group && own && !group->details.temporaryMembers.contains(*own);
}

QString GroupAddParticipant::title() const
{
    if (!adding_) return {};
    const QString name = adding_->name.isEmpty() ? parlume::uuidText(adding_->id) : adding_->name;
    return QStringLiteral("Ajouter ") + name + QStringLiteral(" au groupe");
}

void GroupAddParticipant::setTemporary(bool temporary)
{
    // Writing the value already held emits nothing, so a control bound both ways does not set off
    // another round.
    if (temporary == temporary_) return;
    temporary_ = temporary;
    Q_EMIT changed();
}

void GroupAddParticipant::setShareHistory(bool share)
{
    if (share == shareHistory_) return;
    shareHistory_ = share;
    Q_EMIT changed();
}

QString GroupAddParticipant::candidatesMessage() const
{
    const auto group = group_.shownGroup();
    if (!group) return {};
    // Tested before the candidates, so a full group reports that it is full even when no friend is
    // left either.
    if (group->details.active.size() >= fullGroup) return fullGroupText;
    if (candidateContacts().empty()) return noCandidateText;
    return {};
}

std::vector<GroupAddParticipant::Contact> GroupAddParticipant::candidateContacts() const
{
    std::vector<Contact> candidates;
    const auto group = group_.shownGroup();
    if (!group) return candidates;
    const auto& active = group->details.active;
    for (const Contact& contact : directory_.names().activeContacts()) {
        if (std::find(active.begin(), active.end(), contact.id) == active.end()) candidates.push_back(contact);
    }
    // Built in the order of candidates, so a position returned by the sort indexes both lists;
    // each contact is moved out, so a position may come only once.
    std::vector<QString> names;
    names.reserve(candidates.size());
    for (const Contact& contact : candidates)
        names.push_back(directory_.names().profileName(contact));
    std::vector<Contact> sorted;
    sorted.reserve(candidates.size());
    for (const std::size_t position : NameCollation::order(names))
        sorted.push_back(std::move(candidates[position]));
    return sorted;
}

void GroupAddParticipant::refresh()
{
    std::vector<KeyedListModel::Entry> offered;
    // Any message leaves the list empty, and applying it clears the rows shown before.
    if (candidatesMessage().isEmpty()) {
        for (const Contact& contact : candidateContacts()) {
            GroupMemberRow row;
            row.id = parlume::uuidText(contact.id);
            row.name = directory_.names().profileName(contact);
            if (const auto found = directory_.profiles().contactProfiles().find(contact.id);
                found != directory_.profiles().contactProfiles().end() && found->second.pseudo)
                row.pseudoLabel = QStringLiteral("@") + *found->second.pseudo;
            row.avatar = AvatarPicture::of(directory_.names().avatar(contact.id), row.name);
            row.addLabel = QStringLiteral("Ajouter ") + row.name;
            offered.push_back({row.id, QVariant::fromValue(row)});
        }
    }
    candidates_->apply(std::move(offered));
}

void GroupAddParticipant::open()
{
    // A choice left from an earlier visit is dropped, so the popover starts on the list.
    adding_.reset();
    showing_ = true;
    Q_EMIT changed();
}

void GroupAddParticipant::close()
{
    if (!showing_) return;
    showing_ = false;
    Q_EMIT changed();
}

void GroupAddParticipant::pick(const QString& contact)
{
    const auto parsed = parlume::parseUuidStrict(contact);
    if (!parsed) return;
    // The id is looked up among the current candidates, not the displayed rows: a friend who has
    // joined since the last refresh is ignored.
    for (const Contact& candidate : candidateContacts()) {
        if (candidate.id != *parsed) continue;
        // Both switches restart at off, so options set for one friend do not carry over to the
        // next.
        shareHistory_ = false;
        temporary_ = false;
        adding_ = candidate;
        Q_EMIT changed();
        return;
    }
}

void GroupAddParticipant::backToCandidates()
{
    adding_.reset();
    Q_EMIT changed();
}

void GroupAddParticipant::add()
{
    // The busy test is made here only; addNow called directly goes on without it.
    if (!group_.busy()) parlume::detach(addNow());
}

QCoro::Task<void> GroupAddParticipant::addNow()
{
    const auto contact = adding_;
    const auto group = group_.shownGroup();
    if (!contact || !group) co_return;
    // Read before the first suspension, so moving a switch later does not alter this addition.
    const bool share = shareHistory_;
    const std::optional<GroupClient::TemporaryMembership> membership =
        temporary_ ? std::optional(GroupClient::TemporaryMembership::oneDay) : std::nullopt;
    showing_ = false;
    adding_.reset();
    const GroupManagementModel::Member member{
        contact->id, contact->name.isEmpty() ? parlume::uuidText(contact->id) : contact->name, contact->publicKey};
    const auto details = group->details;
    // Named, not a temporary of the await: g++ 12 destroys such a temporary twice.
    const GroupManagementModel::Operation operation =
        [member, details, share, membership](GroupClient client, DeviceIdentity identity) -> QCoro::Task<void> {
        co_await client.addMember(member, details, identity, {.shareHistory = share, .membership = membership});
    };
    co_await group_.perform(operation);
}

} // namespace zelvo

#include "moc_GroupAddParticipant.cpp"
