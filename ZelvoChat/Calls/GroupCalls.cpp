// Group calls on the call model: the rings the relay reports, their notifications and answers,
// and starting or joining a group's call.

#include "ZelvoChat/Calls/GroupCalls.h"

#include "ZelvoChat/Calls/CallJoin.h"
#include "ZelvoChat/Calls/CallParticipants.h"
#include "ZelvoChat/Calls/DirectCallSession.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"

#include "ZelvoChat/Conversation/GroupImageDrafts.h"
#include "ZelvoChat/Security/ConversationIdentityReview.h"

#include "ParlumeCore/Calls/VideoCallError.h"
#include "ParlumeCore/Errors/MessagingError.h"

#include <algorithm>

namespace zelvo {

using namespace std::chrono_literals;
using parlume::CancellationToken;
using parlume::GroupRing;

namespace {

// Posting and withdrawing a notification both build the identifier here; the two must give the
// same text, or a cleared ring would leave its notification behind.
QString ringIdentifier(const QUuid& ring)
{
    return ring.toString(QUuid::WithoutBraces).toUpper();
}

// The result points into `groups` and is valid only while that vector stays unchanged, so a lookup
// must be repeated after a suspension. Null when no group has the id.
const VerifiedGroup* groupOf(const std::vector<VerifiedGroup>& groups, const QUuid& id)
{
    const auto found = std::find_if(groups.begin(), groups.end(), [&](const VerifiedGroup& g) { return g.id() == id; });
    return found == groups.end() ? nullptr : &*found;
}

} // namespace

// Takes at most one ring per answer. With A and B reported and none pending, A is taken and B
// stays unseen; if A is ignored but still reported, the next answer skips it as seen and takes B.
void GroupCalls::applyGroupRings(const std::vector<GroupRing>& rings, ConversationDirectory& directory)
{
    // An id is forgotten once the relay stops reporting it, which keeps the set no larger than the
    // reported rings. The same id reported again later would count as new.
    std::erase_if(context_.seenGroupRings, [&](const QUuid& id) {
        return std::none_of(rings.begin(), rings.end(), [&](const GroupRing& ring) { return ring.id == id; });
    });
    if (context_.groupRing) {
        const auto same = std::find_if(rings.begin(), rings.end(),
                                       [&](const GroupRing& ring) { return ring.id == context_.groupRing->id; });
        if (same != rings.end()) {
            // Same id but other details, such as the camera flag: the ringtone is chosen again,
            // without a second notification.
            if (*same != *context_.groupRing) {
                context_.groupRing = *same;
                context_.sounds->updateRingtone();
            }
            context_.publish();
            return;
        }
        // The pending ring is no longer reported. After clearing it the method goes on, so another
        // ring from the same answer can take its place at once.
        clearGroupRing();
    }
    // While the model is busy with a call, rings are neither taken nor marked as seen.
    if (context_.activeCallID()) return;
    const auto fresh = std::find_if(rings.begin(), rings.end(),
                                    [&](const GroupRing& ring) { return !context_.seenGroupRings.contains(ring.id); });
    if (fresh == rings.end()) return;
    // Marked as seen when taken, not when answered, so a ring the user ignores does not come back
    // with the next answer.
    context_.seenGroupRings.insert(fresh->id);
    context_.groupRing = *fresh;
    context_.sounds->updateRingtone();

    NotificationRequest content;
    content.identifier = ringIdentifier(fresh->id);
    content.title = fresh->camera ? videoGroupRingTitle : audioGroupRingTitle;
    // The group's own title, never a private one.
    const VerifiedGroup* group = groupOf(directory.context().groups(), fresh->group);
    content.body = group ? group->details.group.title : unknownGroupRingBody;
    if (context_.environment.notifications.center) {
        context_.launch(
            [delivery = context_.environment.notifications, content](CancellationToken) -> QCoro::Task<void> {
                auto posting = deliverNotification(delivery, content);
                co_await std::move(posting);
            });
    }
    context_.publish();
}

// Preview and notification are found by the ring's id, so both are withdrawn before the ring is
// reset. Without a pending ring it still updates the ringtone and publishes.
void GroupCalls::clearGroupRing()
{
    if (context_.groupRing) {
        context_.preview->stopCameraPreview(context_.groupRing->id);
        if (context_.environment.notifications.center)
            context_.environment.notifications.center->removeDelivered({ringIdentifier(context_.groupRing->id)});
    }
    context_.groupRing.reset();
    context_.sounds->updateRingtone();
    context_.publish();
}

// `ring` is a copy because the pending ring it is compared with can change or be cleared at each
// suspension. The checks are therefore repeated after each wait, and a mismatch ends the answer
// silently.
QCoro::Task<void> GroupCalls::joinGroupRing(GroupRing ring, bool camera, ConversationDirectory& directory)
{
    // The whole ring is compared, not only its id: an answer to details that have since changed is
    // dropped.
    if (context_.groupRing != ring || context_.activeCallID()) co_return;
    const auto settings = directory.context().settings();
    const auto identity = directory.context().identity();
    if (!settings || !identity) co_return;
    std::optional<parlume::GroupClient> client;
    try {
        client.emplace(settings->relayConfiguration(), *context_.clock);
    } catch (...) {
        co_return;
    }
    const CancellationToken lifetime = context_.lifetime.token();
    const QPointer<ConversationDirectory> held(&directory);
    // A ring can name a group this device has not loaded yet; one refresh is tried before giving
    // up.
    if (!groupOf(directory.context().groups(), ring.group)) {
        try {
            auto refreshing = directory.groupSync().refreshGroups(lifetime);
            co_await std::move(refreshing);
        } catch (...) {
            // The groups are read again below either way.
        }
        // Checked before anything else is touched: during the wait the call model may have ended
        // or the directory may have been destroyed.
        if (lifetime.isCancelled() || !held) co_return;
    }
    if (context_.groupRing != ring || context_.activeCallID() || context_.working) co_return;
    const VerifiedGroup* group = groupOf(held->context().groups(), ring.group);
    if (!group) co_return;
    if (!group->accepted) {
        // Joining the call of a group still waiting for the user's answer is the user's yes to
        // the group, told to the relay before the join.
        try {
            auto accepting = held->groupCommands().respondToGroupInvitation(ring.group, true);
            co_await std::move(accepting);
        } catch (...) {
            co_return;
        }
        if (lifetime.isCancelled() || !held) co_return;
        if (context_.groupRing != ring || context_.activeCallID() || context_.working) co_return;
        // Accepting may have replaced the directory's list, so the earlier pointer is not reused,
        // and the group must now really read as accepted.
        group = groupOf(held->context().groups(), ring.group);
        if (!group || !group->accepted) co_return;
    }
    // Copied out of the directory's list, which may change while the call is being started.
    const VerifiedGroup chosen = *group;
    // Cleared before the start, which silences the ring and removes its notification. From here on
    // the ring's id, passed as an argument, identifies the call being answered.
    clearGroupRing();
    auto starting = startGroupCall(chosen, *client, 0, 0, *identity, camera, ring.id);
    co_await std::move(starting);
}

// Works in two passes: each listed id except this device must be a member of the verified group,
// then the collected keys are reviewed together. With this device, A and B listed and only A in
// the group, it throws at B before any key is reviewed. It must pass before a call is started or
// joined.
void GroupCalls::verifyGroupCallMembers(const std::vector<QUuid>& members, const QUuid& device,
                                        const VerifiedGroup& group, const parlume::DeviceIdentity& identity,
                                        const parlume::SettingsStore& settings)
{
    std::vector<ConversationSecurityMember> checked;
    for (const QUuid& id : members) {
        if (id == device) continue;
        const parlume::GroupChat::Member* member = group.details.group.findMember(id);
        // The call key is sealed for every id the relay lists: one the verified group does not
        // hold would get it under a key nobody checked.
        if (!member) throw parlume::MessagingError(parlume::MessagingError::Case::conversationIdentityRejected);
        checked.push_back(ConversationSecurityMember{.id = id, .name = QString(), .key = member->key});
    }
    if (ConversationIdentityReview::hasChangedOrCompromisedKey(checked, identity.publicKeyText(), settings))
        throw parlume::MessagingError(parlume::MessagingError::Case::conversationIdentityRejected);
}

// Runs in two stages: up to the opened key it only talks to the relay and sets progress and error
// state; after that it fills in the call's state without suspending and hands over to the join. A
// failure in the first stage thus leaves no half-set call.
QCoro::Task<void> GroupCalls::startGroupCall(VerifiedGroup group, parlume::GroupClient client,
                                             std::int64_t threadSequence, std::int64_t threadChange,
                                             parlume::DeviceIdentity identity, bool camera, std::optional<QUuid> ring)
{
    if (context_.activeCallID() || context_.working) co_return;
    const CancellationToken lifetime = context_.lifetime.token();
    context_.working = true;
    // Answering a ring is not an outgoing call, even with the camera on.
    context_.startingOutgoingVideo = !ring && camera;
    context_.error.reset();
    // Remembered so that the check after the last wait can tell whether another operation has
    // advanced the revision.
    const std::int64_t revision = ++context_.revision;
    context_.publish();
    // Each exit after this point must go through reset(), or `working` would stay set and block
    // later calls. The exception is a cancelled lifetime, where the context is left untouched.
    const auto reset = [this] {
        context_.startingOutgoingVideo = false;
        context_.working = false;
        context_.publish();
    };
    auto asking = context_.session->ensureCameraPermission(camera);
    const bool allowed = co_await std::move(asking);
    if (lifetime.isCancelled()) co_return;
    if (!allowed || context_.activeCallID()) co_return reset();
    const parlume::SettingsStore& settings =
        context_.environment.settings ? *context_.environment.settings : parlume::SettingsStore::standard();
    const QUuid device = client.door.device();
    std::optional<parlume::GroupCall> call;
    QByteArray key;
    bool started = false;
    try {
        auto reading = client.thread(group.id(), threadSequence, threadChange, {}, lifetime);
        const parlume::GroupThread thread = co_await std::move(reading);
        if (lifetime.isCancelled()) co_return;
        // Only the call that rang: another one started meanwhile is not what the user answered,
        // and the ring that went with the call it replaced ends without a word.
        if (ring && (!thread.call || thread.call->id != *ring)) co_return reset();
        verifyGroupCallMembers(thread.members, device, group, identity, settings);
        // The count includes this device if it is listed: a list holding it alone leaves nobody to
        // call.
        if (thread.members.size() < 2) {
            context_.error = twoMembersText;
            co_return reset();
        }
        if (thread.call) {
            call = thread.call;
        } else {
            try {
                auto starting = client.startCall(group.details.group, thread.members, identity, camera, lifetime);
                call = co_await std::move(starting);
                started = true;
            } catch (const parlume::MessagingError& error) {
                // 409 is the relay's conflict answer and leaves `call` empty, which leads to the
                // second reading below. Other failures go to the outer handler.
                if (!error.isRelayStatus(409)) throw;
            }
            if (lifetime.isCancelled()) co_return;
            if (!call) {
                // Another start won, or the members changed: once more with the relay's new view.
                auto rereading = client.thread(group.id(), threadSequence, threadChange, {}, lifetime);
                const parlume::GroupThread again = co_await std::move(rereading);
                if (lifetime.isCancelled()) co_return;
                // The second reading may list other members, so the earlier verification does not
                // cover it.
                verifyGroupCallMembers(again.members, device, group, identity, settings);
                if (again.call) {
                    // Someone else's call is joined, so `started` stays false and no ringback
                    // follows.
                    call = again.call;
                } else if (again.members != thread.members && again.members.size() > 1) {
                    // Tried again only with a different member list: after A and B, a list of A, B
                    // and C is worth a second start, while A and B again ends with the busy text.
                    // A conflict here goes to the outer handler, so there are at most two
                    // attempts.
                    auto starting = client.startCall(group.details.group, again.members, identity, camera, lifetime);
                    call = co_await std::move(starting);
                    if (lifetime.isCancelled()) co_return;
                    started = true;
                } else {
                    context_.error = busyDevicesText;
                    co_return reset();
                }
            }
        }
        // Opened inside the try, so a key that cannot be opened is reported like a relay failure
        // and no call state is set.
        key = call->openKey(group.details.group, device, identity);
    } catch (...) {
        if (lifetime.isCancelled()) co_return;
        context_.error = descriptionOf(std::current_exception());
        co_return reset();
    }
    // A changed revision or an active call means the state now belongs to something else and must
    // not be overwritten.
    if (context_.revision != revision || context_.activeCallID()) co_return reset();
    const QUuid id = call->id;
    const QUuid groupID = group.id();
    // A missing or zero start time leaves the context's value as it is.
    if (call->startedAt && *call->startedAt > 0) context_.startedAt = parlume::dateFromUnixSeconds(*call->startedAt);
    context_.groupClient = client;
    context_.groupCallGroup = groupID;
    // Where the call's notes can be kept or posted.
    context_.guestDirectory = context_.accountDirectory;
    // In-call captures go into the group.
    context_.captureDestination = [group, client, identity](DraftAttachment draft) -> QCoro::Task<void> {
        // Group, client and identity are captured as copies, because captures are sent long after
        // this coroutine has ended.
        return sendGroupAttachmentDrafts(std::move(draft), group, client, identity);
    };
    // The call is the group's: its cards carry the group's own title, not the last contact's name.
    context_.contactName = group.details.group.title;
    // Emptied first, so that no participant of an earlier call keeps a name or id here. The new
    // entries cover all the group's members, not only those the relay listed, under identities
    // derived from this call's id.
    context_.nativeMemberIDs.clear();
    context_.nativeScreenOwnerNames.clear();
    for (const parlume::GroupChat::Member& member : group.details.group.members) {
        const QString identityInCall = mediaParticipantIdentity(id, member.id);
        context_.nativeMemberIDs[identityInCall] = member.id;
        context_.nativeScreenOwnerNames[identityInCall] = member.name;
    }
    context_.screenOwnerNames = context_.nativeScreenOwnerNames;
    context_.incoming = false;
    context_.cameraChoice = camera;
    context_.groupCallStarter = call->starter;
    context_.groupCallID = id;
    context_.preview->updateCameraPreview(std::nullopt);
    context_.sounds->updateRingtone();
    context_.key = key;
    // A call started here rings back until a first member answers; a running one joined does not.
    context_.awaitingFirstGroupAnswer = started;
    // Must follow the flag above, which says whether this call is waiting for its first answer.
    context_.sounds->updateRingback();
    // Started only now that the key, ids and names are in place for the join.
    context_.joins->startGroupJoin(id, camera);
    // Also the success path: `working` drops and the completed state is published together.
    reset();
}

} // namespace zelvo
