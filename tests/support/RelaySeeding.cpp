#include "support/RelaySeeding.h"

#include "relay/AttachmentRoutes.h"
#include "relay/DirectRoutes.h"
#include "relay/FriendsRoutes.h"
#include "relay/FriendsRoutesState.h"
#include "relay/GroupRoutes.h"
#include "relay/MailboxRoutes.h"
#include "relay/RelayCore.h"

#include <mutex>

namespace parlume::relay {

void RelaySeeding::befriend(QUuid account, QUuid other)
{
    FriendsRoutes& friends = relay_.friends();
    std::lock_guard lock(friends.core_.mutex);
    friends.markChanged();
    FriendsRoutes::State::Invitation invitation;
    invitation.id = QUuid::createUuid();
    invitation.owner = account;
    invitation.claimant = other;
    invitation.claimantAccepted = true;
    friends.state_->invitations.push_back(invitation);
    friends.state_->invitationsChanged = true;
}

void RelaySeeding::addGroup(const QUuid& group, std::vector<QUuid> members)
{
    GroupRoutes& groups = relay_.groups();
    std::lock_guard lock(groups.core_.mutex);
    GroupRoutes::State::Group added;
    added.id = group;
    added.owner = members.at(0);
    for (const auto& member : members)
        added.accepted[member] = true;
    added.active = std::move(members);
    groups.state_.groups[group] = std::move(added);
    groups.state_.touched.insert(group);
}

void RelaySeeding::storePart(const QUuid& uploader, const RelayScope& scope, const QUuid& message, std::int64_t part,
                             const QByteArray& sealedPart)
{
    AttachmentRoutes& attachments = relay_.attachments();
    std::lock_guard lock(attachments.core_.mutex);
    const std::string conversation = scope.name == "group" ? groupKey(scope.id) : directKey(uploader, scope.id);
    auto& stored =
        attachments.store_.try_emplace(message, AttachmentRoutes::Stored{conversation, uploader}).first->second;
    attachments.touched_.insert(message);
    attachments.touchedParts_.insert({message, part});
    stored.parts[part] = std::make_shared<const std::string>(sealedPart.toStdString());
}

void RelaySeeding::inject(QUuid recipient, nlohmann::json message)
{
    MailboxRoutes& mailbox = relay_.mailbox();
    std::lock_guard lock(mailbox.core_.mutex);
    mailbox.mailboxes_[recipient].push_back(std::move(message));
    mailbox.countBytes(recipient);
    mailbox.changed_.insert(recipient);
}

void RelaySeeding::addMissedCall(const QUuid& callee, const MissedCall& call)
{
    DirectRoutes& direct = relay_.direct();
    std::lock_guard lock(direct.core_.mutex);
    direct.state_.missedCalls.emplace_back(callee, call);
    direct.state_.missedChanged = true;
    direct.core_.announce({callee}, {"messages", "calls"});
}

std::vector<StoredMessage> RelaySeeding::storedMessages(const QUuid& a, const QUuid& b) const
{
    DirectRoutes& direct = relay_.direct();
    std::lock_guard lock(direct.core_.mutex);
    std::vector<StoredMessage> out;
    // Reading a cold conversation changes nothing kept.
    for (const auto& m : direct.state_.loaded(conversationKey(a, b)).messages)
        out.push_back(m.stored());
    return out;
}

void RelaySeeding::clockMoved()
{
    RelayCore& core = *relay_.core_;
    {
        std::lock_guard lock(core.mutex);
        if (core.wallClock) core.now = core.wallClock();
        core.wake();
    }
    core.runDue();
}

} // namespace parlume::relay
