// The held call: its snapshot, its keep-alive at the relay, its end and its way back into a room.

#include "ZelvoChat/Calls/HeldCalls.h"

#include "ZelvoChat/Calls/CallGuests.h"
#include "ZelvoChat/Calls/CallJoin.h"
#include "ZelvoChat/Calls/DirectCallSession.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Calls/CallGuestClient.h"
#include "ParlumeCore/Calls/VideoCallError.h"
#include "ParlumeCore/Errors/MessagingError.h"

namespace zelvo {

using parlume::CancellationToken;

bool HeldCalls::holdCurrentCall()
{
    if (context_.heldCall || !context_.room || !context_.resumeGrant) return false;
    const std::optional<QUuid> id = context_.activeCallID();
    if (!id || !context_.key) return false;
    const QPointer<ConversationDirectory> directory = context_.guestDirectory;
    if (!directory || !directory->context().settings()) return false;
    const parlume::RelayConfiguration configuration = directory->context().settings()->relayConfiguration();

    Snapshot snapshot;
    snapshot.client = context_.client;
    snapshot.call = context_.call;
    if (context_.groupClient && context_.groupCallGroup)
        snapshot.groupSession = Snapshot::GroupSession{*context_.groupClient, *context_.groupCallGroup};
    snapshot.groupCallID = context_.groupCallID;
    snapshot.groupCallStarter = context_.groupCallStarter;
    snapshot.guestSession = context_.guestSession;
    snapshot.contactName = context_.contactName;
    snapshot.incoming = context_.incoming;
    snapshot.memberIDs = context_.nativeMemberIDs;
    snapshot.screenOwnerNames = context_.nativeScreenOwnerNames;
    snapshot.startedAt = context_.startedAt;
    snapshot.additionalDevice = context_.additionalDevice;
    snapshot.callWasExpanded = context_.callWasExpanded;
    snapshot.hadCallPeer = context_.hadCallPeer;
    snapshot.meetingLink = context_.meetingLink;
    snapshot.meetingLinkID = context_.meetingLinkID;
    snapshot.multiparty = context_.isMultipartyCall();

    Resume saved{directory,
                 configuration,
                 *id,
                 *context_.key,
                 context_.cameraEnabled,
                 context_.microphoneEnabled,
                 context_.captureDestination,
                 context_.resumeGrant,
                 snapshot};

    HeldCall held;
    held.id = *id;
    // What the relay and the notifications know the call by: a guest's invitation, else the call.
    held.notificationID =
        context_.guestSession ? context_.guestSession->invitation.id : context_.relayCallID().value_or(*id);
    held.title = context_.contactName;
    held.maintain = [snapshot, id = *id] { return sendKeepAlive(snapshot, id); };
    held.end = [snapshot, id = *id, configuration] { return endHeldCall(snapshot, id, configuration); };
    held.resume = [this, saved](VideoCallModel&) { return resume(saved); };
    context_.heldCall = held;

    // Left here, kept at the relay: no leave, no end, no sound.
    context_.session->tearDownCall(true, true);
    // The link still opens the held call, which is not the one shown any more: the held call's
    // end withdraws it, a resume shows it again.
    context_.meetingLink.reset();
    context_.meetingLinkID.reset();

    context_.holdHeartbeat =
        context_.launch([this, held](CancellationToken token) { return maintain(held, std::move(token)); });
    context_.publish();
    return true;
}

QCoro::Task<void> HeldCalls::sendKeepAlive(Snapshot snapshot, QUuid callID)
{
    if (snapshot.guestSession) {
        // A guest keeps its place by its invitation, not by the call's id.
        auto keeping = snapshot.guestSession->client.keep(snapshot.guestSession->invitation.id, false);
        co_await std::move(keeping);
    } else if (snapshot.groupSession) {
        auto beating = snapshot.groupSession->client.callHeartbeat(snapshot.groupSession->group, callID, false);
        co_await std::move(beating);
    } else if (snapshot.client) {
        auto present = snapshot.client->presence(callID, false);
        co_await std::move(present);
    }
}

QCoro::Task<void> HeldCalls::endHeldCall(Snapshot snapshot, QUuid callID, parlume::RelayConfiguration configuration)
{
    try {
        if (snapshot.guestSession) {
            auto leaving = snapshot.guestSession->client.leave(snapshot.guestSession->invitation.id);
            co_await std::move(leaving);
        } else if (snapshot.groupSession) {
            auto leaving = snapshot.groupSession->client.leaveCall(snapshot.groupSession->group, callID);
            co_await std::move(leaving);
        } else {
            std::optional<parlume::CallGuestClient> guests;
            if (snapshot.multiparty && !snapshot.additionalDevice) {
                try {
                    guests.emplace(configuration);
                } catch (...) { // then ended as a call of two below
                }
            }
            if (guests) {
                // The call goes on for the others.
                auto leaving = guests->leaveCall(callID);
                co_await std::move(leaving);
            } else if (snapshot.client) {
                auto ending = snapshot.client->end(callID);
                co_await std::move(ending);
            }
        }
    } catch (...) { // the link below is withdrawn all the same
    }
    if (!snapshot.meetingLinkID) co_return;
    try {
        const parlume::CallGuestClient links(configuration);
        auto revoking = links.revoke(*snapshot.meetingLinkID);
        co_await std::move(revoking);
    } catch (...) { // nothing more can be done for the link from here
    }
}

QCoro::Task<void> HeldCalls::maintain(HeldCall held, CancellationToken token)
{
    for (;;) {
        if (token.isCancelled()) co_return;
        try {
            auto keeping = held.maintain();
            co_await std::move(keeping);
        } catch (const parlume::VideoCallError& error) {
            if (token.isCancelled()) co_return;
            if (error.is(parlume::VideoCallError::Case::ended)) co_return heldCallEnded(held.id);
        } catch (const parlume::MessagingError& error) {
            if (token.isCancelled()) co_return;
            if (error.isRelayStatus(410)) co_return heldCallEnded(held.id);
        } catch (...) { // a beat that fails is followed by the next one after the pause
        }
        if (token.isCancelled()) co_return;
        auto sleeping = context_.clock->trySleep(guestHeartbeatInterval, token);
        if (!co_await std::move(sleeping)) co_return;
    }
}

void HeldCalls::heldCallEnded(const QUuid& id)
{
    // The loop of an earlier held call never clears a newer one.
    if (!context_.heldCall || context_.heldCall->id != id) return;
    context_.heldCall.reset();
    context_.holdHeartbeat.reset();
    context_.waitingCallFeedback = heldCallOverText;
    context_.publish();
}

QCoro::Task<bool> HeldCalls::resume(Resume saved)
{
    ConversationDirectory* directory = saved.directory.data();
    if (!directory) co_return false;
    std::optional<parlume::RelayConfiguration> now;
    if (directory->context().settings()) now = directory->context().settings()->relayConfiguration();
    // After a change of account, relay or device the call is not this one's any more.
    if (now != saved.configuration) co_return false;
    const Snapshot& s = saved.snapshot;
    context_.client = s.client;
    context_.call = s.call;
    if (s.groupSession) {
        context_.groupClient = s.groupSession->client;
        context_.groupCallGroup = s.groupSession->group;
    }
    context_.groupCallID = s.groupCallID;
    context_.groupCallStarter = s.groupCallStarter;
    context_.guestSession = s.guestSession;
    context_.lastGuestCheck = s.guestSession ? std::optional(context_.now()) : std::nullopt;
    context_.guestDirectory = directory;
    context_.contactName = s.contactName;
    context_.incoming = s.incoming;
    context_.nativeMemberIDs = s.memberIDs;
    context_.nativeScreenOwnerNames = s.screenOwnerNames;
    context_.screenOwnerNames = s.screenOwnerNames;
    context_.startedAt = s.startedAt;
    context_.additionalDevice = s.additionalDevice;
    context_.callWasExpanded = s.callWasExpanded;
    context_.hadCallPeer = s.hadCallPeer;
    context_.meetingLink = s.meetingLink;
    context_.meetingLinkID = s.meetingLinkID;
    context_.key = saved.key;
    context_.cameraChoice = saved.camera;
    context_.muteOnJoin = !saved.microphone;
    context_.captureDestination = saved.captureDestination;
    // The direct call's own bookkeeping knows the call as answered here.
    if (s.call) context_.consent = Consent{s.call->id, saved.camera};
    context_.connecting = true;
    ++context_.revision;
    const QUuid id = saved.callID;
    context_.joinTask = context_.launch([this, saved](CancellationToken token) {
        return context_.joins->join(saved.callID, saved.key, saved.camera, saved.microphone, saved.access, token);
    });
    context_.publish();
    const std::shared_ptr<CallTask> joining = context_.joinTask;
    // The join may outlast the model (a profile closed while it connects): then nothing after it
    // touches the call's state.
    co_await parlume::guarded(context_.lifetime.token(), joining->waitForEnd());
    co_return context_.room != nullptr&& context_.activeCallID() == id;
}

} // namespace zelvo
