// Answering the waiting call once the current one is put aside: the check against the relay's
// fresh status that it can still be answered here, then the answer of its kind.

#include "ZelvoChat/Calls/WaitingCalls.h"

#include "ZelvoChat/Calls/CallContacts.h"
#include "ZelvoChat/Calls/CallParticipants.h"
#include "ZelvoChat/Calls/DirectCallSession.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"

#include "ParlumeCore/Calls/CallGuestClient.h"

#include <algorithm>

namespace zelvo {

using parlume::CallGuestInvitation;
using parlume::GroupRing;
using parlume::VideoCall;

// Turns a waiting call into an operation the caller runs later, so the checks are finished before
// anything is accepted. Each branch finds the call again by its id in the status passed in, looks
// up the contact or group it belongs to, opens the call key, then returns a lambda that starts the
// matching answer coroutine below. The lambdas hold copies, plus a QPointer to the directory,
// because the operation may run after this coroutine's frame is gone. The answers share the
// context, which they fill before handing over to the session or group code.
QCoro::Task<WaitingCalls::AnswerOperation>
WaitingCalls::prepareAnswer(WaitingCall call, parlume::VideoCallStatus status, parlume::VideoCallClient client,
                            ConversationDirectory& directory, parlume::RelayConfiguration configuration,
                            std::optional<QUuid> previous, bool camera)
{
    // The identity is needed to open the key in all three branches, so its absence ends the
    // attempt before the kind of call is looked at.
    const auto identity = directory.context().identity();
    if (!identity) throwEnded();
    // The reference cannot tell whether the directory still exists when the operation runs; the
    // QPointer becomes null once it is destroyed, and the direct and guest answers test it.
    const QPointer<ConversationDirectory> held(&directory);
    switch (call.source) {
    case WaitingCall::Source::direct: {
        // The status holds at most one incoming direct call. If call A was waiting and the status
        // now reports call B, the ids differ and the attempt stops, so B is not answered in A's
        // place.
        if (!status.incoming || status.incoming->id != call.id || !call.caller) throwEnded();
        const VideoCall incoming = *status.incoming;
        if (!directory.context().settings()) throwEnded();
        const Contact* contact = contactOf(directory, *call.caller);
        if (!contact) throwEnded();
        // Opened only to prove it opens on this device: the join opens it again.
        (void)incoming.openCallKey(client.device(), *identity, contact->id, contact->publicKey);
        // The contact and identity are copied by value: the contact pointer leads into data this
        // coroutine does not own.
        co_return [this, incoming, client, previous, inviter = *contact, identity = *identity, held, camera] {
            return answerWaitingDirectCall(incoming, client, previous, inviter, identity, held, camera);
        };
    }
    case WaitingCall::Source::group: {
        const auto rings = status.groupRings.value_or(std::vector<GroupRing>{});
        const auto ring = std::find_if(rings.begin(), rings.end(), [&](const GroupRing& r) { return r.id == call.id; });
        if (ring == rings.end()) throwEnded();
        const GroupRing chosen = *ring;
        const auto groups = directory.context().groups();
        // Membership alone is not enough: a group that is known but not accepted is skipped, and
        // the ring is then treated as ended.
        const auto group = std::find_if(groups.begin(), groups.end(),
                                        [&](const VerifiedGroup& g) { return g.id() == chosen.group && g.accepted; });
        if (group == groups.end()) throwEnded();
        const VerifiedGroup verified = *group;
        const parlume::GroupClient groupClient(configuration, *context_.clock);
        auto reading = groupClient.thread(verified.id(), 0, 0, {}, context_.lifetime.token());
        const parlume::GroupThread thread = co_await std::move(reading);
        // The ring came from the status, while the thread is read afterwards. The group's call may
        // have ended or been replaced in between, so the thread must still carry the same call id.
        if (!thread.call || thread.call->id != chosen.id) throwEnded();
        (void)thread.call->openKey(verified.details.group, groupClient.door.device(), *identity);
        co_return [this, chosen, verified, groupClient, identity = *identity, camera, held] {
            return answerGroupRing(chosen, verified, groupClient, identity, camera, held);
        };
    }
    case WaitingCall::Source::guest: {
        const auto rings = status.guestRings.value_or(std::vector<CallGuestInvitation>{});
        const auto ring =
            std::find_if(rings.begin(), rings.end(), [&](const CallGuestInvitation& r) { return r.id == call.id; });
        if (ring == rings.end()) throwEnded();
        const CallGuestInvitation invitation = *ring;
        if (!directory.context().settings()) throwEnded();
        const Contact* contact = contactOf(directory, invitation.packet.sender);
        if (!contact) throwEnded();
        const parlume::CallGuestClient guests(configuration);
        // Unlike in the other two branches, the opened key is kept and travels with the operation,
        // since the answer stores it in the context.
        QByteArray key = invitation.callKey(guests.device(), *identity, *contact);
        co_return [this, invitation, guests, key, inviter = *contact, held, camera] {
            return answerGuestInvitation(invitation, guests, key, inviter, held, camera);
        };
    }
    }
    // Reached when the source matches none of the cases, so the coroutine does not run off its end
    // without a value.
    throwEnded();
}

QCoro::Task<void> WaitingCalls::answerWaitingDirectCall(VideoCall incoming, parlume::VideoCallClient client,
                                                        std::optional<QUuid> previous, Contact inviter,
                                                        parlume::DeviceIdentity identity,
                                                        QPointer<ConversationDirectory> directory, bool camera)
{
    auto accepting = client.accept(incoming.id, previous, context_.lifetime.token());
    const VideoCall accepted = co_await std::move(accepting);
    // C++ does not allow co_await inside a catch handler, so the failure is stored and the call is
    // ended after the block.
    std::exception_ptr failure;
    try {
        // The directory may have been destroyed while the relay's acceptance was awaited.
        if (!directory) throwEnded();
        context_.session->applyDirectCall(accepted, client, inviter, identity, *directory);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Accepted at the relay but not callable here: the caller is not left ringing in a call
        // nobody joins.
        try {
            auto ending = client.end(accepted.id);
            co_await std::move(ending);
        } catch (...) {
            // The call's own failure is the one the user is told of (rethrown below); a call left
            // at the relay ends with its heartbeats.
        }
        // Rethrowing here skips the lines below, so neither consent nor a join follows a call that
        // could not be applied.
        std::rethrow_exception(failure);
    }
    // The consent names the accepted call and the camera choice, and is stored before the join is
    // requested so that it is already in the context when the join runs.
    context_.consent = Consent{accepted.id, camera};
    context_.session->joinAcceptedCallIfNeeded();
}

QCoro::Task<void> WaitingCalls::answerGroupRing(GroupRing ring, VerifiedGroup group, parlume::GroupClient client,
                                                parlume::DeviceIdentity identity, bool camera,
                                                QPointer<ConversationDirectory> directory)
{
    // Set before the call starts, so the directory is already in the context while startGroupCall
    // runs.
    context_.guestDirectory = directory;
    // Reports its own failures in the model's error.
    auto starting = context_.model.groups().startGroupCall(std::move(group), std::move(client), 0, 0,
                                                           std::move(identity), camera, ring.id);
    co_await std::move(starting);
}

QCoro::Task<void> WaitingCalls::answerGuestInvitation(CallGuestInvitation invitation, parlume::CallGuestClient client,
                                                      QByteArray key, Contact inviter,
                                                      QPointer<ConversationDirectory> directory, bool camera)
{
    // Tested before the first write, so a vanished directory leaves the context untouched.
    if (!directory) throwEnded();
    context_.key = std::move(key);
    // A custom title given to the inviter wins over the profile name.
    const auto custom = directory->presentations().presentation(inviter.id).customTitle;
    context_.contactName = custom ? *custom : directory->names().profileName(inviter);
    context_.incoming = true;
    // One identity, built from the call and the inviter, keys the maps below, so member id and
    // screen owner name are found under the same string.
    const QString identity = mediaParticipantIdentity(invitation.call, inviter.id);
    context_.nativeMemberIDs = {{identity, inviter.id}};
    context_.nativeScreenOwnerNames = {{identity, context_.contactName}};
    context_.screenOwnerNames = context_.nativeScreenOwnerNames;
    context_.guestDirectory = directory;
    // A screenshot taken as a guest goes to the conversation with the one who invited.
    context_.captureDestination = VideoCallModel::captureInto(*directory, inviter);
    context_.guestSession = GuestSession{invitation, client};
    // The call takes just the camera choice, so the key, names and guest session have to be in the
    // context before it starts.
    auto answering = context_.model.session().answerCall(camera);
    co_await std::move(answering);
}

} // namespace zelvo
