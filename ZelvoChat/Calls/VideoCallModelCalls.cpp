// The user's call actions: placing a direct call, answering it, hanging up; and the least join of
// the media room of an accepted call with its heartbeat.

#include "ZelvoChat/Calls/CallFailureText.h"
#include "ZelvoChat/Calls/CallParticipants.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Security/ConversationIdentityReview.h"

#include "ParlumeCore/Calls/VideoCallError.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Errors/TransportError.h"

namespace zelvo {

using namespace std::chrono_literals;
using parlume::CancellationToken;
using parlume::VideoCall;
using parlume::VideoCallClient;

// Rethrows the captured exception so that the catch clauses can sort it by type; the pointer must
// therefore hold an exception, as std::current_exception() does inside a handler. A transport
// failure gets one fixed sentence, and a type not listed here leaves the try block and ends in the
// invalidResponse text.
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
    } catch (...) {
        // An answer that does not decode, a key that does not open: never an English message.
    }
    return parlume::MessagingError(parlume::MessagingError::Case::invalidResponse).description();
}

// Checks the state and the contact's key, seals a new call key, asks the relay to start the call,
// then hands the result to applyDirectCall and the join. working_ stays true from the first
// publish until reset(), so a second start meanwhile returns at the guard. Expected failures go to
// error_ rather than to the caller.
QCoro::Task<void> VideoCallModel::startDirectCall(Contact to, bool camera, ConversationDirectory& directory)
{
    const CancellationToken token = lifetime_.token();
    // A call being ended still counts as busy: ending_ is cleared only once the relay has
    // confirmed the end, and until then no new call starts.
    if (activeCallID() || working_ || handlingWaitingCall_ || heldCall_ || wakingHeldCall_ || ending_) co_return;
    if (!directory.identity() || !directory.settings()) co_return;
    // A snapshot of the relay settings. settingsChanged() compares against it after each wait, so
    // a call started with one relay is not adopted under the settings of another.
    const parlume::RelayConfiguration reference = directory.settings()->relayConfiguration();
    const parlume::DeviceIdentity identity = *directory.identity();
    QPointer<ConversationDirectory> held(&directory);
    // Runs before any key is sealed: a contact whose identity key has changed or is compromised
    // gets no call key, and the user sees the reason.
    if (ConversationIdentityReview::hasChangedOrCompromisedKey(
            {ConversationSecurityMember{.id = to.id, .name = QString(), .key = to.publicKey}}, identity.publicKeyText(),
            directory.settingsStore())) {
        error_ = identityRejectedText;
        publish();
        co_return;
    }
    error_.reset();
    working_ = true;
    ++revision_;
    startingOutgoingVideo_ = camera;
    publish();
    // Shared by the exits that follow, except those on a cancelled token, which leave the members
    // alone.
    const auto reset = [this] {
        startingOutgoingVideo_ = false;
        working_ = false;
        publish();
    };
    // Camera access is the desktop's to grant; nothing asks for it before media flow.
    const auto settingsChanged = [&] {
        return !held || !held->settings() || held->settings()->relayConfiguration() != reference;
    };
    if (activeCallID() || settingsChanged()) {
        reset();
        co_return;
    }
    std::optional<VideoCallClient> client;
    parlume::MessageEnvelope envelope;
    try {
        client.emplace(reference);
        envelope = VideoCall::sealNewCallKey(client->device(), identity, to.id, to.publicKey);
    } catch (...) {
        error_ = descriptionOf(std::current_exception());
        reset();
        co_return;
    }
    consent_ = Consent{envelope.id, camera};
    VideoCall call;
    try {
        auto starting = client->start(envelope, camera, token);
        call = co_await std::move(starting);
    } catch (...) {
        // Cancellation means the model may be going away, so the coroutine leaves without touching
        // a member, not even through reset().
        if (token.isCancelled()) co_return;
        error_ = descriptionOf(std::current_exception());
        reset();
        co_return;
    }
    if (token.isCancelled()) co_return;
    // The settings changed while the relay was answering. The call now exists there, so it is
    // ended with the client that created it; a failure of that request is ignored and the call is
    // never applied here.
    if (settingsChanged()) {
        try {
            auto ending = client->end(call.id, token);
            co_await std::move(ending);
        } catch (...) {
        }
        if (token.isCancelled()) co_return;
        reset();
        co_return;
    }
    try {
        applyDirectCall(call, *client, to, identity, *held);
        joinAcceptedCallIfNeeded();
    } catch (...) {
        error_ = descriptionOf(std::current_exception());
    }
    reset();
}

// Answers whatever is being offered: a guest invitation when there is no call_, a call the relay
// already holds as accepted, or a ringing one, which is accepted first and then joined.
QCoro::Task<void> VideoCallModel::answerCall(bool camera)
{
    const CancellationToken token = lifetime_.token();
    if (guestSession_ && !call_) {
        auto answering = answerGuestInvitation(camera);
        co_await std::move(answering);
        co_return;
    }
    if (!call_ || !client_ || working_ || connecting_ || room_) co_return;
    // Copies, because call_, client_ and guestDirectory_ can all change while the relay is
    // answering.
    const VideoCall ringing = *call_;
    const VideoCallClient client = *client_;
    QPointer<ConversationDirectory> directory = guestDirectory_;
    consent_ = Consent{ringing.id, camera};
    cameraChoice_ = camera;
    if (ringing.state == VideoCall::State::accepted) {
        // Accepted already (on the relay): only the join remains.
        joinAcceptedCallIfNeeded();
        publish();
        co_return;
    }
    working_ = true;
    // A guest heartbeat pass already waiting on the relay compares this number when it resumes and
    // drops its outcome if it has moved.
    ++revision_;
    error_.reset();
    stopRingtone();
    publish();
    std::optional<VideoCall> accepted;
    try {
        auto accepting = client.accept(ringing.id, std::nullopt, token);
        accepted = co_await std::move(accepting);
    } catch (...) {
        if (token.isCancelled()) co_return;
        error_ = descriptionOf(std::current_exception());
    }
    if (token.isCancelled()) co_return;
    working_ = false;
    // Also reached when accept failed: the handler above leaves accepted empty, so the call is
    // torn down instead of staying half answered.
    if (!accepted || !directory || !directory->identity() || !directory->settings()) {
        tearDownCall(false, false);
        co_return;
    }
    // This side is answering, so the other person is the caller. They must still be in the contact
    // list, since the contact is what applyDirectCall is given to work with.
    const QUuid peer = accepted->caller;
    const auto& contacts = directory->settings()->contacts;
    const auto contact =
        std::find_if(contacts.begin(), contacts.end(), [&](const Contact& candidate) { return candidate.id == peer; });
    try {
        if (contact == contacts.end())
            throw parlume::MessagingError(parlume::MessagingError::Case::unexpectedParticipants);
        applyDirectCall(*accepted, client, *contact, *directory->identity(), *directory);
    } catch (...) {
        // A call whose key cannot be used is ended on the relay.
        error_ = descriptionOf(std::current_exception());
        const QUuid id = accepted->id;
        // The request runs on its own and does not take the token, so the teardown below need not
        // wait for it.
        launch([client, id](CancellationToken) -> QCoro::Task<void> {
            auto ending = client.end(id);
            co_await std::move(ending);
        });
        tearDownCall(false, false);
        co_return;
    }
    joinAcceptedCallIfNeeded();
    publish();
}

// Picks the way out by what is running, in this order: a group call is left, a guest session is
// left, nothing known is just torn down, and a direct call is declined or ended. Relay requests
// run in the background, so this device is out of the call without waiting for an answer.
QCoro::Task<void> VideoCallModel::endCall()
{
    if (groupCallID_ && groupCallGroup_ && groupClient_) {
        // Leaving is announced in the background; the call goes on for the others.
        launch([client = *groupClient_, group = *groupCallGroup_,
                id = *groupCallID_](CancellationToken) -> QCoro::Task<void> {
            auto leaving = client.leaveCall(group, id);
            co_await std::move(leaving);
        });
        tearDownCall(false, false);
        co_return;
    }
    if (guestSession_ && !call_) {
        leaveGuestSession();
        co_return;
    }
    if (!call_ || !client_) {
        tearDownCall(false, false);
        co_return;
    }
    const VideoCall call = *call_;
    const VideoCallClient client = *client_;
    // Declining applies to an incoming call that still rings and was not answered here. If call 7
    // rings and answerCall has stored a consent for 7, hanging up sends end; without that consent
    // it sends decline.
    const bool declining =
        incoming_ && call.state == VideoCall::State::ringing && !(consent_ && consent_->callID == call.id);
    if (declining) {
        // Remembered so that a later status still listing this call does not offer it again as a
        // waiting call.
        declinedInvitations_.insert(call.id);
        launch([client, id = call.id](CancellationToken) -> QCoro::Task<void> {
            auto sending = client.decline(id);
            co_await std::move(sending);
        });
    } else {
        // Kept until the relay confirms it: every status poll sends it again first.
        ending_ = Ending{call.id, client};
        launch([this, client, id = call.id](CancellationToken token) -> QCoro::Task<void> {
            auto sending = client.end(id, token);
            co_await std::move(sending);
            // The id is compared because ending_ may by now describe another call, whose own
            // confirmation must clear it.
            if (!token.isCancelled() && ending_ && ending_->id == id) {
                ending_.reset();
                publish();
            }
        });
    }
    tearDownCall(false, false);
    co_return;
}

// Gets room access from the relay, connects the media with the call's key, then starts the
// heartbeat and adopts the room. A failure drops only the attempt: connecting_ and joinTask_ are
// cleared while the call itself stays, unlike joinGuestCall, which tears everything down.
QCoro::Task<void> VideoCallModel::joinCall(VideoCall call, Consent consent, QByteArray key, VideoCallClient client,
                                           CancellationToken token)
{
    std::shared_ptr<MediaRoom> room;
    try {
        auto joining = client.join(call.id, additionalDevice_, token);
        const parlume::VideoRoomAccess access = co_await std::move(joining);
        if (token.isCancelled()) co_return;
        serverAdministrator_ = access.administrator;
        auto connecting = media_->connect({.url = access.url,
                                           .token = access.token,
                                           .key = key,
                                           .identity = mediaParticipantIdentity(call.id, client.device()),
                                           .camera = consent.cameraEnabled,
                                           .microphone = true,
                                           .options = roomConnectOptions()},
                                          token);
        room = co_await std::move(connecting);
    } catch (...) {
        if (token.isCancelled()) co_return;
        error_ = descriptionOf(std::current_exception());
        connecting_ = false;
        joinTask_.reset();
        publish();
        co_return;
    }
    // The call may have ended or been replaced during the connection. The room is then left
    // explicitly, since nobody has adopted it and it would otherwise stay connected for a call
    // that is no longer active.
    if (token.isCancelled() || activeCallID() != call.id) {
        auto leaving = room->leave();
        co_await std::move(leaving);
        co_return;
    }
    startHeartbeat(call.id, client);
    adoptRoom(std::move(room), consent.cameraEnabled);
}

// The common end of joinCall and joinGuestCall: from here on room_ is set, which the guards of the
// other methods read as being in the call.
void VideoCallModel::adoptRoom(std::shared_ptr<MediaRoom> room, bool camera)
{
    room_ = std::move(room);
    connect(room_.get(), &MediaRoom::participantsChanged, this, &VideoCallModel::roomParticipantsChanged);
    connecting_ = false;
    startedAt_ = QDateTime::currentDateTimeUtc();
    microphoneEnabled_ = true;
    cameraEnabled_ = camera;
    endSoundPlayed_ = false;
    joinTask_.reset();
    // Called once by hand because people already in the room joined before the signal was
    // connected.
    roomParticipantsChanged();
    updateRingtone();
    updateRingback();
    publish();
}

// Replaces the previous loop, so one call at most is reported at a time. The loop sleeps first:
// the first beat goes out about 5 s after the join, and each later one 5 s after the previous
// request finished.
void VideoCallModel::startHeartbeat(QUuid id, VideoCallClient client)
{
    if (heartbeat_) heartbeat_->cancel();
    heartbeat_ = launch([this, id, client](CancellationToken token) -> QCoro::Task<void> {
        for (;;) {
            const bool more = co_await clock_->trySleep(5s, token);
            if (!more) break;
            try {
                // cameraEnabled_ is read anew for each beat, so a camera switched during the call
                // is reported with the next one.
                auto beating = client.presence(id, cameraEnabled_, token);
                co_await std::move(beating);
            } catch (...) {
                // The watch's status poll is the authority on whether the call goes on.
            }
            if (token.isCancelled()) co_return;
        }
    });
}

} // namespace zelvo
