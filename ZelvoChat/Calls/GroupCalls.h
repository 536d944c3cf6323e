#pragma once

#include <QUuid>

#include <cstdint>
#include <optional>
#include <vector>

#include "ParlumeCore/Crypto/DeviceIdentity.h"
#include "ParlumeCore/Groups/GroupClient.h"
#include "ZelvoChat/Calls/CallContext.h"
#include "ZelvoChat/Groups/VerifiedGroup.h"

namespace zelvo {

class ConversationDirectory;

// Group calls on the call model: the rings the relay reports, their notifications and answers,
// and starting or joining a group's call.
class GroupCalls : public CallVocabulary {
public:
    explicit GroupCalls(CallContext& context) : context_(context) {}

    // The rings of one status answer: the pending ring kept in step, else the first new one
    // announced with a notification under its id. Never suspends.
    void applyGroupRings(const std::vector<parlume::GroupRing>& rings, ConversationDirectory& directory);
    // Withdraws the pending ring, its notification and its preview; its id stays seen.
    void clearGroupRing();
    // The invitation's answer: joins the ringing call unless the ring changed, a call runs or
    // another operation is under way. Never fails.
    QCoro::Task<void> joinGroupRing(parlume::GroupRing ring, bool camera, ConversationDirectory& directory);
    // Starts or joins the call of a group (`ring`: the ringing call being answered). Reports its
    // own failures in error().
    QCoro::Task<void> startGroupCall(VerifiedGroup group, parlume::GroupClient client, std::int64_t threadSequence,
                                     std::int64_t threadChange, parlume::DeviceIdentity identity, bool camera,
                                     std::optional<QUuid> ring);

    // Refuses (MessagingError conversationIdentityRejected) a call with a member the verified
    // group does not hold, or whose key changed or was compromised; `device` is this one.
    static void verifyGroupCallMembers(const std::vector<QUuid>& members, const QUuid& device,
                                       const VerifiedGroup& group, const parlume::DeviceIdentity& identity,
                                       const parlume::SettingsStore& settings);

private:
    CallContext& context_;
};

} // namespace zelvo
