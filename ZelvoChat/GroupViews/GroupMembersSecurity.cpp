/*
 * Rates the identity of each listed member of the shown group and derives the panel's text, rows
 * and alert from those ratings. No rating is kept: each getter rebuilds the member list from the
 * group model and the directory, so a bound view sees a new state only when it reads again after
 * the changed signal. The one state held here is whether the sheet is open.
 */
#include "ZelvoChat/GroupViews/GroupMembersSecurity.h"

#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Directory/ConversationSecurityWatch.h"

namespace zelvo {

GroupMembersSecurity::GroupMembersSecurity(const GroupManagementModel& group, ConversationDirectory& directory,
                                           QObject* parent)
    : QObject(parent), group_(group), directory_(directory)
{}

std::vector<ConversationSecurityMember> GroupMembersSecurity::members() const
{
    // Without a shown group the list is empty, which makes level() verified, alert() false and
    // rows() empty.
    const auto group = group_.shownGroup();
    if (!group) return {};
    return groupSecurityMembers(group->details, directory_);
}

ConversationIdentityReview::Identity GroupMembersSecurity::identityOf(const ConversationSecurityMember& member) const
{
    const auto own = directory_.context().identity() ? std::optional(directory_.context().identity()->publicKeyText())
                                                     : std::nullopt;
    // The contact's key is handed on only when its invitation flag is set and true; an unset flag
    // counts as false.
    std::optional<QString> invitationKey;
    if (const auto contact = directory_.names().activeContact(member.id);
        contact && contact->verifiedByInvitation.value_or(false))
        invitationKey = contact->publicKey;
    return ConversationIdentityReview::identity(member, own, invitationKey, directory_.context().settingsStore());
}

ConversationIdentityReview::Identity GroupMembersSecurity::level() const
{
    using Identity = ConversationIdentityReview::Identity;
    // Flags hold the weaker states seen so far, while compromised returns at once because nothing
    // outranks it. Members rated unverified, changed and verified give changed, whatever their
    // order.
    bool changed = false;
    bool unverified = false;
    for (const auto& member : members()) {
        switch (identityOf(member)) {
        case Identity::compromised:
            return Identity::compromised;
        case Identity::changed:
            changed = true;
            break;
        case Identity::unverified:
            unverified = true;
            break;
        case Identity::verified:
            break;
        }
    }
    if (changed) return Identity::changed;
    return unverified ? Identity::unverified : Identity::verified;
}

QString GroupMembersSecurity::identityText(ConversationIdentityReview::Identity identity, bool ofOneMember)
{
    using Identity = ConversationIdentityReview::Identity;
    switch (identity) {
    case Identity::compromised:
        return compromisedText;
    case Identity::changed:
        return changedText;
    case Identity::unverified:
        return ofOneMember ? memberUnverifiedText : unverifiedText;
    case Identity::verified:
        return ofOneMember ? memberVerifiedText : verifiedText;
    }
    // Reached only by a value outside the four cases, which then reads as unverified, not
    // verified.
    return ofOneMember ? memberUnverifiedText : unverifiedText;
}

QString GroupMembersSecurity::levelText() const
{
    return identityText(level(), false);
}

QList<GroupSecurityRow> GroupMembersSecurity::rows() const
{
    using Identity = ConversationIdentityReview::Identity;
    QList<GroupSecurityRow> rows;
    for (const auto& member : members()) {
        const Identity identity = identityOf(member);
        rows.push_back({member.name, identityText(identity, true),
                        identity == Identity::changed || identity == Identity::compromised});
    }
    return rows;
}

void GroupMembersSecurity::setShowing(bool showing)
{
    // An unchanged value emits nothing, so writing back the value just read causes no further
    // round of updates.
    if (showing == showing_) return;
    showing_ = showing;
    Q_EMIT changed();
}

bool GroupMembersSecurity::alert() const
{
    const auto level = this->level();
    return level == ConversationIdentityReview::Identity::changed ||
           level == ConversationIdentityReview::Identity::compromised;
}

} // namespace zelvo

#include "moc_GroupMembersSecurity.cpp"
