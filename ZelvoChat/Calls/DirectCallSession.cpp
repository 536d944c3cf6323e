// The direct call: placing, answering, hanging up; applying the call the relay reports and the
// least join of its media room with its heartbeat; and the central teardown.

#include "ZelvoChat/Calls/DirectCallSession.h"
#include "ZelvoChat/Calls/CallRoomEvents.h"

#include "ZelvoChat/Calls/CallFailureText.h"
#include "ZelvoChat/Calls/CallGuests.h"
#include "ZelvoChat/Calls/CallJoin.h"
#include "ZelvoChat/Calls/CallParticipants.h"
#include "ZelvoChat/Calls/GroupCalls.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Events/RelayEvents.h"

#include "ZelvoChat/Platform/CallSoundOutput.h"
#include "ZelvoChat/Security/ConversationIdentityReview.h"
#include <QTimer>

#include "ParlumeCore/Calls/VideoCallError.h"
#include "ParlumeCore/Codec/Json.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Errors/TransportError.h"

namespace zelvo {

using namespace std::chrono_literals;
using parlume::CancellationToken;
using parlume::VideoCall;
using parlume::VideoCallClient;

// Turns whatever is in flight into the sentence shown to the user. Must be given a non-null
// pointer, as the catch blocks here do with std::current_exception(). An exception type not named
// below lands in the last catch and falls through to the return at the end, so a caller has a text
// in each case.
QString descriptionOf(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const parlume::VideoCallError& error) {
        return error.description();
    } catch (const parlume::MessagingError& error) {
        return error.description();
    } catch (const parlume::TransportError&) {
        return QStringLiteral("Le relais est injoignable. Réessaie dans un instant.");
    } catch (const MediaRoomError& error) {
        // The text of a MediaRoomError is shown as it stands, so whoever throws one has to word it
        // for the user.
        return QString::fromStdString(error.what());
    } catch (...) {
        // An answer that does not decode, a key that does not open: never an English message.
    }
    return parlume::MessagingError(parlume::MessagingError::Case::invalidResponse).description();
}

// Clears the call's state from the context in one synchronous pass, with no suspension, so no
// other coroutine on this thread sees half of it gone. Three things outlive it on purpose:
// working, which the running start or answer clears itself, ending, which waits for the relay, and
// heldCall, which is resumed below. New per-call state in the context needs its reset here, or it
// leaks into the next call.
void DirectCallSession::tearDownCall(bool keepingMeetingLink, bool silently)
{
    context_.guests->clearGuests(keepingMeetingLink);
    context_.relayMissingSince.reset();
    context_.hadCallPeer = false;
    // A task is cancelled before its handle is dropped, here and for the watch, the join and the
    // heartbeat below: once the handle is gone nothing here could stop it.
    if (context_.soloCallTask) context_.soloCallTask->cancel();
    context_.soloCallTask.reset();
    // A call whose media connection is being rebuilt had its room until the loss: its end is
    // heard as well.
    const bool roomWasUp = context_.room != nullptr || context_.recovering;
    // The question about the room is answered above this point because recovering is cleared and
    // the room is taken away further down; asked later, it would come out false and the end sound
    // would stay silent.
    context_.serverAdministrator.reset();
    if (context_.incomingWatch) context_.incomingWatch->cancel();
    context_.incomingWatch.reset();
    context_.startedAt.reset();
    stopSound(context_.ringback);
    context_.sounds->stopEffects();
    context_.sounds->stopRingtone();
    context_.sounds->endMicrophoneEffects();
    context_.microphoneInterrupted = false;
    stopSound(context_.microphoneInterruptionSound);
    context_.microphoneEnabled = false;
    context_.cameraEnabled = false;
    context_.microphoneIssue.reset();
    context_.cameraIssue.reset();
    context_.muteOnJoin = false;
    context_.transferOnConnect = false;
    context_.awaitingFirstGroupAnswer = false;
    context_.callWasExpanded = false;
    context_.resumeGrant = nullptr;
    context_.callActivity.reset();
    context_.recovering = false;
    context_.recoveryID.reset();
    ++context_.revision;
    if (context_.joinTask) context_.joinTask->cancel();
    context_.joinTask.reset();
    if (context_.heartbeat) context_.heartbeat->cancel();
    context_.heartbeat.reset();
    context_.captureMonitor->reset();
    context_.groupCallID.reset();
    context_.groupCallStarter.reset();
    context_.groupCallGroup.reset();
    context_.groupClient.reset();
    context_.captureDestination = nullptr;
    context_.preview->updateCameraPreview(std::nullopt);
    context_.guestDirectory.clear();
    context_.nativeMemberIDs.clear();
    context_.nativeScreenOwnerNames.clear();
    context_.screenOwnerNames.clear();
    context_.roomEvents->reset();
    context_.activeSpeaker->reset();
    context_.linkQuality->reset();
    context_.model.notes().reset();
    context_.notesRoom.reset();
    context_.joins->probe().detach();
    if (context_.room) {
        // The context loses its room first, so code that tests context_.room from here on sees
        // none, while this local pointer and the copy captured by the task keep the object alive
        // until leave() has finished.
        std::shared_ptr<MediaRoom> room = std::exchange(context_.room, nullptr);
        // Cuts the room's signals to the model before it leaves. Otherwise events of the departing
        // room could still reach a model that may already carry the next call.
        QObject::disconnect(room.get(), nullptr, &context_.model, nullptr);
        context_.roomDisconnect = context_.launch([room](CancellationToken) -> QCoro::Task<void> {
            auto leaving = room->leave();
            co_await std::move(leaving);
        });
    }
    context_.call.reset();
    context_.otherDeviceGroup.reset();
    context_.offeredOnOtherDevice = false;
    context_.additionalDevice = false;
    context_.client.reset();
    context_.key.reset();
    context_.consent.reset();
    context_.cameraChoice.reset();
    context_.connecting = false;
    // A call that never had a room, such as one declined while it rang, ends without this sound.
    // So does a silent teardown, even with a room up.
    if (roomWasUp && !silently) context_.sounds->playEndSound();
    // Both flags keep the resume from being started a second time: while a waiting call is being
    // handled or the held one is already waking, this teardown is a step of that work and not the
    // end of the user's calls.
    if (context_.heldCall && !context_.handlingWaitingCall && !context_.wakingHeldCall) {
        // From the event loop once the teardown has published: the resume's own changes come
        // after the end of this call, never inside it.
        QTimer::singleShot(0, &context_.model, [this] {
            context_.launch([this](CancellationToken) -> QCoro::Task<void> {
                auto resuming = context_.watch->resumeHeldCall();
                co_await std::move(resuming);
            });
        });
    }
    // Published last, so that observers get the finished state at once and not each field in turn.
    context_.publish();
}

// Replaces whatever call is current by this one. The arguments are references that are read again
// after the teardown, so they must not point at context_.call or context_.client, which it resets;
// startDirectCall passes locals.
void DirectCallSession::applyDirectCall(const VideoCall& call, const parlume::VideoCallClient& client,
                                        const Contact& contact, const parlume::DeviceIdentity& identity,
                                        ConversationDirectory& directory)
{
    // First because it may throw: the caller then still has the previous call untouched. Moved
    // below the teardown, a key that does not open would cost the user the running call.
    QByteArray key = call.openCallKey(client.device(), identity, contact.id, contact.publicKey);
    // The teardown wipes the consent, yet the user's agreement to this very call has to survive
    // it. Consent for call A is kept when A is applied again and dropped when B is applied, so B
    // is not joined on the strength of a yes given to A.
    std::optional<Consent> carried =
        context_.consent && context_.consent->callID == call.id ? context_.consent : std::nullopt;
    tearDownCall(false, false);
    context_.client = client;
    context_.key = std::move(key);
    context_.consent = carried;
    // Without a carried consent the camera choice stays open, which is different from a choice of
    // no camera.
    context_.cameraChoice = carried ? std::optional(carried->cameraEnabled) : std::nullopt;
    context_.guestDirectory = &directory;
    context_.captureDestination = VideoCallModel::captureInto(directory, contact);
    // The title the user gave the conversation wins over the contact's profile name.
    const auto custom = directory.presentations().presentation(contact.id).customTitle;
    context_.contactName = custom ? *custom : directory.names().profileName(contact);
    // The media room knows participants by an identity derived from the call and the account.
    // Deriving the contact's here lets the two maps below lead from a room participant back to the
    // contact's id and name. It differs from call to call, so both maps are replaced and not added
    // to.
    const QString identityInCall = mediaParticipantIdentity(call.id, contact.id);
    context_.nativeMemberIDs = {{identityInCall, contact.id}};
    context_.nativeScreenOwnerNames = {{identityInCall, context_.contactName}};
    context_.screenOwnerNames = context_.nativeScreenOwnerNames;
    // The direction comes from the call itself: it is incoming when this client's device is the
    // callee, whichever path led here.
    context_.incoming = call.callee == client.device();
    context_.lastVerified = context_.now();
    context_.call = call;
    // Only an incoming call that still rings is watched. An outgoing one, or one reported as
    // accepted already, starts no watch, and the teardown above has cancelled the previous one.
    if (context_.incoming && call.state == VideoCall::State::ringing) watchIncomingCall(call.id, client);
    // The sounds are brought up to date only once direction and call are set, since before that
    // the context still describes no call.
    context_.sounds->updateRingtone();
    context_.sounds->updateRingback();
    context_.publish();
}

// Can be called after each change of the call: it starts the join at most once. The call must be
// accepted, the consent must bear its id, client and key must be there, and no room, join or
// recovery may exist. An outgoing call that still rings therefore returns here, and a later call
// of this method, once the state is accepted, goes through.
void DirectCallSession::joinAcceptedCallIfNeeded()
{
    if (!context_.call || context_.call->state != VideoCall::State::accepted || !context_.consent ||
        context_.consent->callID != context_.call->id || !context_.client || !context_.key || context_.room ||
        context_.joinTask || context_.recovering)
        return;
    context_.connecting = true;
    const QUuid id = context_.call->id;
    const bool camera = context_.consent->cameraEnabled;
    // Key and client are copied because a teardown while the join waits resets the ones in the
    // context.
    const QByteArray key = *context_.key;
    const parlume::VideoCallClient client = *context_.client;
    // "join-extra" for a device whose account is in the call already elsewhere.
    RoomAccessRequest access = [this, id, client](CancellationToken token) -> QCoro::Task<RoomGrant> {
        // additionalDevice is read when access is asked for, not when the join is set up;
        // answerCall therefore sets it before it calls this method.
        auto asking = client.join(id, context_.additionalDevice, token);
        parlume::VideoRoomAccess granted = co_await std::move(asking);
        co_return RoomGrant{std::move(granted), mediaParticipantIdentity(id, client.device())};
    };
    // The stored handle does two jobs: it makes the next call of this method return at the guard,
    // and it lets the teardown cancel a join that is still under way.
    context_.joinTask = context_.launch([this, id, camera, key, access](CancellationToken token) {
        return context_.joins->join(id, key, camera, std::nullopt, access, token);
    });
    context_.sounds->updateRingtone();
    context_.publish();
}

// Follows a ringing call so that it stops ringing here when it is settled elsewhere. It asks the
// relay again and again for the call's phase and at most tears the call down; it never accepts or
// joins. One watch exists at a time.
void DirectCallSession::watchIncomingCall(QUuid id, parlume::VideoCallClient client)
{
    if (context_.incomingWatch) context_.incomingWatch->cancel();
    context_.incomingWatch = context_.launch([this, id, client](CancellationToken token) -> QCoro::Task<void> {
        for (;;) {
            if (token.isCancelled()) co_return;
            parlume::VideoCallClient::IncomingPhase phase;
            try {
                auto watching = client.watchIncoming(id, false, token);
                phase = co_await std::move(watching);
            } catch (...) {
                co_return; // the status poll stays the authority on the call
            }
            // The wait may have been long, so everything is checked anew: the watch may be
            // cancelled, another call may have taken the place of this one, or the call may have
            // stopped ringing by another path. Without these checks the teardown below could end a
            // call this watch was not started for.
            if (token.isCancelled()) co_return;
            if (context_.relayCallID() != id) co_return;
            if (context_.activeCallState() != VideoCall::State::ringing) co_return;
            if (phase == parlume::VideoCallClient::IncomingPhase::ringing) continue;
            // No longer ringing can also be the result of the answer given on this device. The
            // consent is recorded before accept is sent, and working is set even earlier, so the
            // watch leaves the call alone instead of ending what the user has just taken.
            if ((context_.consent && context_.consent->callID == id) || context_.connecting || context_.working)
                co_return;
            // Answered on another device of the account, or ended while it still rang here.
            tearDownCall(false, false);
            co_return;
        }
    });
}

// Run on each change of the room's population, to note whether the other side has been there and
// to react when it is gone.
void DirectCallSession::roomParticipantsChanged()
{
    if (!context_.room) return;
    // Anyone remote ends the wait for a first answer, whereas hadCallPeer below asks for more. A
    // participant who does not pass roomHasOtherAccount stops the wait but does not count as the
    // other side.
    if (!context_.room->remoteParticipants().empty()) context_.awaitingFirstGroupAnswer = false;
    // The peer has to have been seen before an empty room means anything. Outgoing call, nobody in
    // yet: hadCallPeer is false and the relay is not asked. Peer in, then out: it is true and the
    // signal goes out. The flag stays set until the teardown, so a peer who comes back is handled
    // the same way.
    if (roomHasOtherAccount(*context_.room)) {
        context_.hadCallPeer = true;
        context_.endSoundPlayed = false;
    } else if (context_.hadCallPeer && context_.guestDirectory) {
        // Everyone on the other side left the room, most often by hanging up: the relay is asked
        // now whether the call is over rather than at the watch's next pass.
        context_.guestDirectory->context().relayEvents().signal({RelayEvents::Topic::calls});
    }
    context_.sounds->updateRingback();
    context_.publish();
}

// Places a call in stages: checks, camera permission, sealing the key, start on the relay, then
// applying the call here. After each wait it looks again at what may have changed meanwhile. The
// contact is taken by value because the coroutine outlives the caller's expression.
QCoro::Task<void> DirectCallSession::startDirectCall(Contact to, bool camera, ConversationDirectory& directory)
{
    const CancellationToken token = context_.lifetime.token();
    // An end not yet confirmed by the relay also blocks a new call: ending is set by endCall and
    // cleared there once the relay has answered.
    if (context_.activeCallID() || context_.working || context_.handlingWaitingCall || context_.heldCall ||
        context_.wakingHeldCall || context_.ending)
        co_return;
    if (!directory.context().identity() || !directory.context().settings()) co_return;
    // A copy, kept to notice later that the account was moved to other settings while this
    // coroutine waited.
    const parlume::RelayConfiguration reference = directory.context().settings()->relayConfiguration();
    const parlume::DeviceIdentity identity = *directory.context().identity();
    // The directory may be destroyed during a wait, so after the first one it is reached only
    // through this pointer.
    QPointer<ConversationDirectory> held(&directory);
    // Checked before anything is sealed or sent, so a contact whose key has changed or is marked
    // compromised costs no request: the user gets the error and no call exists.
    if (ConversationIdentityReview::hasChangedOrCompromisedKey(
            {ConversationSecurityMember{.id = to.id, .name = QString(), .key = to.publicKey}}, identity.publicKeyText(),
            directory.context().settingsStore())) {
        context_.error = identityRejectedText;
        context_.publish();
        co_return;
    }
    context_.error.reset();
    // Set before the first suspension. A second press while the permission question is open finds
    // it at the guard above and returns.
    context_.working = true;
    ++context_.revision;
    context_.startingOutgoingVideo = camera;
    context_.publish();
    const auto reset = [this] {
        context_.startingOutgoingVideo = false;
        context_.working = false;
        context_.publish();
    };
    // A missing directory counts as changed settings. A false answer thus also says that held
    // still points to a directory, which the call to applyDirectCall relies on; no wait may be put
    // between the two.
    const auto settingsChanged = [&] {
        return !held || !held->context().settings() || held->context().settings()->relayConfiguration() != reference;
    };
    auto asking = ensureCameraPermission(camera);
    const bool allowed = co_await std::move(asking);
    // On cancellation the coroutine leaves without reset(), here and after the later waits: the
    // context's lifetime is over, and its state is no longer to be changed or published from here.
    if (token.isCancelled()) co_return;
    // A call may have become current while the permission question was open. It wins, and this one
    // is dropped before the relay has heard of it.
    if (!allowed || context_.activeCallID() || settingsChanged()) {
        reset();
        co_return;
    }
    std::optional<VideoCallClient> client;
    parlume::MessageEnvelope envelope;
    try {
        client.emplace(reference);
        envelope = VideoCall::sealNewCallKey(client->device(), identity, to.id, to.publicKey);
    } catch (...) {
        context_.error = descriptionOf(std::current_exception());
        reset();
        co_return;
    }
    // Recorded under the envelope's id before the relay is asked. If the call comes back under
    // that id, applyDirectCall carries the consent over its teardown and the call can be joined as
    // soon as it is accepted, without asking the user again.
    context_.consent = Consent{envelope.id, camera};
    VideoCall call;
    try {
        auto starting = client->start(envelope, camera, token);
        call = co_await std::move(starting);
    } catch (...) {
        if (token.isCancelled()) co_return;
        context_.error = descriptionOf(std::current_exception());
        reset();
        co_return;
    }
    if (token.isCancelled()) co_return;
    // By now the call exists on the relay of the old settings. It is ended there through the
    // client built from those settings, because nothing on this device would look after it.
    if (settingsChanged()) {
        try {
            auto ending = client->end(call.id, token);
            co_await std::move(ending);
        } catch (...) { // The call is reset below whether or not the relay heard its end.
        }
        if (token.isCancelled()) co_return;
        reset();
        co_return;
    }
    try {
        // The teardown inside publishes while working is still true, so the buttons do not come
        // free between the old state and the new call.
        applyDirectCall(call, *client, to, identity, *held);
        joinAcceptedCallIfNeeded();
    } catch (...) {
        context_.error = descriptionOf(std::current_exception());
    }
    reset();
}

// The single gate for the camera. Cancellation gives false without an error text, so callers look
// at their token before they take false for a refusal.
QCoro::Task<bool> DirectCallSession::ensureCameraPermission(bool camera)
{
    if (!camera) co_return true;
    const CancellationToken token = context_.lifetime.token();
    // The environment's own permission object takes precedence; the shared desktop one is used
    // when none was given.
    CameraPermission& permission = context_.environment.cameraPermission ? *context_.environment.cameraPermission
                                                                         : DesktopCameraPermission::shared();
    auto asking = permission.requestAccess();
    const bool granted = co_await std::move(asking);
    if (token.isCancelled()) co_return false;
    if (!granted) {
        context_.error = cameraRefusedText;
        context_.publish();
    }
    co_return granted;
}

// Needs otherDeviceGroup to be set, which answerCall checks. Each false is returned before
// anything is changed, so the general answer that follows finds the context as it was.
QCoro::Task<bool> DirectCallSession::answerOtherDeviceGroup(bool camera)
{
    // Copied because the optional is emptied further down, before ring.id is used for the last
    // time.
    const parlume::GroupRing ring = *context_.otherDeviceGroup;
    const QPointer<ConversationDirectory> directory = context_.guestDirectory;
    if (!directory || !directory->context().settings() || !directory->context().identity()) co_return false;
    std::optional<parlume::GroupClient> client;
    try {
        client.emplace(directory->context().settings()->relayConfiguration(), *context_.clock);
    } catch (...) {
        co_return false; // answered as any other call below
    }
    const auto& groups = directory->context().groups();
    const auto group =
        std::find_if(groups.begin(), groups.end(), [&](const VerifiedGroup& g) { return g.id() == ring.group; });
    if (group == groups.end()) co_return false;
    // The list belongs to the directory and may change while the join waits, so the coroutine
    // keeps its own copy of the group.
    const VerifiedGroup chosen = *group;
    const parlume::DeviceIdentity identity = *directory->context().identity();
    // The offer is withdrawn before the join starts: left in place, a second press would take this
    // path again, and a hang-up before the room is up would count as declining the offer.
    context_.otherDeviceGroup.reset();
    context_.offeredOnOtherDevice = false;
    context_.publish();
    auto starting = context_.groups->startGroupCall(chosen, *client, 0, 0, identity, camera, ring.id);
    co_await std::move(starting);
    co_return true;
}

// One entry for each kind of answer. They are tried in the order: group call on another device,
// guest invitation, group call, direct call. The first that fits finishes the work.
QCoro::Task<void> DirectCallSession::answerCall(bool camera)
{
    const CancellationToken token = context_.lifetime.token();
    if (context_.otherDeviceGroup) {
        auto joining = answerOtherDeviceGroup(camera);
        const bool handed = co_await std::move(joining);
        if (handed || token.isCancelled()) co_return;
    }
    // Remembered so that, after the permission question, the answer goes to the call the user saw
    // and not to one that replaced it.
    const std::optional<QUuid> answered = context_.activeCallID();
    if (!answered || context_.room || context_.connecting || context_.recovering || context_.working) co_return;
    const bool accepted = context_.call && context_.call->state == VideoCall::State::accepted;
    // Leaves out what cannot be answered. An outgoing direct call that still rings has no group
    // id, is not accepted, not incoming and no guest session, so the press does nothing.
    if (!context_.groupCallID && !accepted && !context_.incoming && !context_.guestSession) co_return;
    // One answer at a time: a second press while this one waits does nothing.
    context_.working = true;
    ++context_.revision;
    context_.error.reset();
    context_.publish();
    const auto done = [this] {
        context_.working = false;
        context_.publish();
    };
    auto asking = ensureCameraPermission(camera);
    const bool allowed = co_await std::move(asking);
    if (token.isCancelled()) co_return;
    // A refused camera does not decline the call. It goes on ringing, with the error shown, and
    // can be answered again without the camera.
    if (!allowed || context_.activeCallID() != answered) co_return done();
    context_.sounds->stopRingtone();
    context_.cameraChoice = camera;
    if (context_.guestSession && !context_.call && context_.key) {
        // Cleared before the hand-over and not through done(): from here the guest join runs its
        // own course, without this flag held over it.
        context_.working = false;
        auto joining = context_.guests->answerGuestInvitation(camera);
        co_await std::move(joining);
        co_return;
    }
    if (context_.groupCallID == answered) {
        context_.joins->startGroupJoin(*answered, camera);
        co_return done();
    }
    if (!context_.call || !context_.client) co_return done();
    const VideoCall ringing = *context_.call;
    const VideoCallClient client = *context_.client;
    // The account's call on another device is joined here as an extra one.
    context_.additionalDevice = context_.offeredOnOtherDevice;
    context_.offeredOnOtherDevice = false;
    // Must come before accept is sent. It tells watchIncomingCall that the ringing stopped because
    // of this device, and it makes endCall end the call, not decline it, if the user hangs up
    // while the relay is still answering.
    context_.consent = Consent{*answered, camera};
    if (ringing.state == VideoCall::State::accepted) {
        // Accepted already (on the relay): only the join remains.
        joinAcceptedCallIfNeeded();
        co_return done();
    }
    try {
        auto accepting = client.accept(ringing.id, std::nullopt, token);
        const VideoCall returned = co_await std::move(accepting);
        if (token.isCancelled()) co_return;
        // A call replaced while the relay answered is not joined.
        if (context_.call && context_.call->id == returned.id) {
            context_.call = returned;
            joinAcceptedCallIfNeeded();
        }
    } catch (...) {
        if (token.isCancelled()) co_return;
        // The call is left as it was: the user may answer again or hang up.
        context_.error = descriptionOf(std::current_exception());
    }
    done();
}

// The order of the cases matters, since several conditions can hold at once; each returns on its
// own. Ids and clients are copied out before tearDownCall, which empties the context they come
// from.
QCoro::Task<void> DirectCallSession::endCall()
{
    // Every case leaves the call here first and tells the relay afterwards: the user is out of the
    // call even when the relay cannot be reached.
    if (context_.offeredOnOtherDevice && !context_.room) {
        // The call goes on on the other device: the relay is not told.
        if (const auto id = context_.activeCallID()) context_.declinedInvitations.insert(*id);
        tearDownCall(false, false);
        co_return;
    }
    const std::optional<QUuid> relayID = context_.relayCallID();
    // An incoming call whose state still reads ringing may have been answered here already, with
    // accept under way. It is then ended like a running call and not declined.
    const bool answeredHere = context_.call && context_.consent && context_.consent->callID == context_.call->id;
    // A guest's invitation is given up on the guests' route below, which the relay answers.
    if (context_.incoming && context_.activeCallState() == VideoCall::State::ringing && relayID && !answeredHere &&
        !context_.guestSession) {
        std::optional<VideoCallClient> client = context_.client;
        // A ringing call can be current without a client of its own; one is then made from the
        // settings. Without that either, the invitation is refused here and the relay hears
        // nothing.
        if (!client && context_.guestDirectory && context_.guestDirectory->context().settings()) {
            try {
                client.emplace(context_.guestDirectory->context().settings()->relayConfiguration());
            } catch (...) {
                // Declined on this device only.
            }
        }
        context_.declinedInvitations.insert(*relayID);
        tearDownCall(false, false);
        if (client) {
            context_.launch([client = *client, id = *relayID](CancellationToken) -> QCoro::Task<void> {
                auto sending = client.decline(id);
                co_await std::move(sending);
            });
        }
        co_return;
    }
    if (context_.guestSession && !context_.call) {
        context_.guests->leaveGuestSession();
        co_return;
    }
    if (context_.groupCallID && context_.groupCallGroup && context_.groupClient) {
        const parlume::GroupClient client = *context_.groupClient;
        const QUuid group = *context_.groupCallGroup;
        const QUuid id = *context_.groupCallID;
        tearDownCall(false, false);
        // Leaving is told in the background; the call goes on for the others.
        context_.launch([client, group, id](CancellationToken) -> QCoro::Task<void> {
            auto leaving = client.leaveCall(group, id);
            co_await std::move(leaving);
        });
        co_return;
    }
    if (!context_.call || !context_.client) co_return;
    const QUuid id = context_.call->id;
    const VideoCallClient client = *context_.client;
    // Kept until the relay confirms it: the call watch sends it again while it stays.
    context_.ending = Ending{id, client};
    tearDownCall(false, false);
    context_.launch([this, client, id](CancellationToken token) -> QCoro::Task<void> {
        try {
            auto sending = client.end(id, token);
            co_await std::move(sending);
        } catch (...) {
            if (token.isCancelled()) co_return;
            // The record in ending stays on failure. The user learns that the call was cut on this
            // device only, although the relay has not confirmed it.
            context_.error = cutOnThisDeviceText;
            context_.publish();
            co_return;
        }
        if (token.isCancelled()) co_return;
        // A newer end replaced this one meanwhile: its record stays.
        if (context_.ending && context_.ending->id == id) {
            context_.ending.reset();
            context_.publish();
        }
    });
}

} // namespace zelvo
