// The one join of every call, the room it builds and what a connected room sets up.

#include "ZelvoChat/Calls/CallJoin.h"

#include "ZelvoChat/Build/Logging.h"
#include "ZelvoChat/Calls/CallAudioSelection.h"
#include "ZelvoChat/Calls/CallCapture.h"
#include "ZelvoChat/Calls/CallGuests.h"
#include "ZelvoChat/Calls/CallHeartbeats.h"
#include "ZelvoChat/Calls/CallParticipants.h"
#include "ZelvoChat/Calls/CallRecovery.h"
#include "ZelvoChat/Calls/CallRoomEvents.h"
#include "ZelvoChat/Calls/CallSounds.h"
#include "ZelvoChat/Calls/DirectCallSession.h"
#include "ZelvoChat/Calls/MediaNotesRoom.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Platform/CallSoundOutput.h"
#include "ZelvoChat/Platform/SystemActivity.h"

#include "ParlumeCore/Calls/CallGuestClient.h"
#include "ParlumeCore/Calls/VideoCallError.h"

#include <QUrl>

namespace zelvo {

using parlume::CancellationToken;

// Brings a call from the request for access to a running room. A join obtains a grant through the
// function it was given, connects the media room, hands that room to the other parts of the model
// through the shared context, and then starts the heartbeat and the captures. The join waits many
// times, so the token and the active call's id tell it whether it still counts; the token is asked
// first, because a cancelled join may outlive the model. Failures go through failAccess or
// failMedia, which leave a text for the user, and finishJoin takes back the connecting state.
bool CallJoin::stillCurrent(const QUuid& callID, const CancellationToken& token) const
{
    return !token.isCancelled() && context_.activeCallID() == callID;
}

// Ends the connecting state after success and failure alike. When another call is active by now,
// nothing is changed, so a late join cannot clear the state of its successor.
void CallJoin::finishJoin(const QUuid& callID)
{
    // A model going away ends its joins: nothing of it is touched any more.
    if (context_.lifetime.token().isCancelled() || context_.activeCallID() != callID) return;
    context_.connecting = false;
    // During a recovery the task stays set, and startGroupJoin, which refuses while one is set,
    // cannot put a second join beside it.
    if (!context_.recovering) context_.joinTask.reset();
    context_.publish();
}

// The order of the waits matters: the grant, the release of the microphone by its test, the end of
// the previous room, and only then the new connection. An empty `microphone` leaves the choice to
// the state of the context.
QCoro::Task<void> CallJoin::join(QUuid callID, QByteArray callKey, bool camera, std::optional<bool> microphone,
                                 RoomAccessRequest access, CancellationToken token)
{
    RoomGrant grant;
    try {
        auto asking = access(token);
        grant = co_await std::move(asking);
        // A cancel that came while the relay was granting access takes the same silent way out as
        // a failed request that was cancelled.
        token.throwIfCancelled();
    } catch (...) {
        // Cancelled, the join may outlive its model: nothing of it is touched.
        if (token.isCancelled()) co_return;
        failAccess(callID, stillCurrent(callID, token), std::current_exception());
        co_return;
    }
    context_.serverAdministrator = grant.access.administrator;
    // Only a true value is taken over. A missing or false one leaves the flag as it was, and a
    // successful takeOver clears it.
    if (grant.access.additional.value_or(false)) context_.additionalDevice = true;
    context_.preview->updateCameraPreview(std::nullopt);
    // A level test outside the call lets its microphone go: the call takes it.
    {
        auto stopping = context_.microphoneTest->stopMicrophoneTest();
        co_await std::move(stopping);
        if (token.isCancelled()) co_return;
    }
    // A room still being left is waited for, so that the old and the new connection do not
    // overlap.
    if (context_.roomDisconnect) {
        auto leaving = context_.roomDisconnect->waitForEnd();
        co_await std::move(leaving);
        if (token.isCancelled()) co_return;
    }
    if (!stillCurrent(callID, token)) {
        finishJoin(callID);
        co_return;
    }
    MediaRoomClient::Connection connection = makeRoom(callKey);
    {
        // Only the address, the token and the identity come from the grant's connection; the key,
        // the options and the room settings remain those of makeRoom.
        const MediaRoomClient::Connection admitted = roomConnection(grant.access, callKey, grant.identity, camera);
        connection.url = admitted.url;
        connection.token = admitted.token;
        connection.identity = admitted.identity;
    }
    // What the room starts with; the switches below then turn the microphone and the camera on or
    // off (the media server's room negotiates both tracks at once and swaps their captures in).
    connection.microphone = true;
    connection.camera = camera;
    // An explicit choice wins: false stays off whatever the flags say. Without one, the microphone
    // starts on only if this is no additional device and muteOnJoin is not set, so either flag
    // alone keeps it off.
    const bool microphoneOn = microphone ? *microphone : !context_.additionalDevice && !context_.muteOnJoin;
    std::shared_ptr<MediaRoom> room;
    try {
        auto connecting = context_.media->connect(std::move(connection), token);
        room = co_await std::move(connecting);
    } catch (...) {
        if (token.isCancelled()) co_return;
        failMedia(callID, stillCurrent(callID, token), grant.access.url, std::current_exception());
        co_return;
    }
    // The call may have changed while the room connected. context_.room does not hold this room
    // yet, so it has to be left here.
    if (!stillCurrent(callID, token)) {
        const bool cancelled = token.isCancelled();
        auto leaving = room->leave();
        co_await std::move(leaving);
        if (!cancelled) finishJoin(callID);
        co_return;
    }
    // Kept only once a room is connected, so the stored request is one that has already led to a
    // connection.
    context_.resumeGrant = access;
    setUpConnectedRoom(room, grant.access.notesExportAllowed);
    // A later join of the same call finds the activity still held and does not begin a second one.
    if (!context_.callActivity && context_.environment.activity)
        context_.callActivity = context_.environment.activity->begin(callActivityReason);
    // This has to follow setUpConnectedRoom: the direct heartbeat ends for good when it finds
    // context_.room empty.
    context_.heartbeats->startFor(callID);
    auto speaking = context_.capture->setCapture(MediaTrackPublication::Kind::audio, microphoneOn);
    co_await std::move(speaking);
    if (token.isCancelled()) co_return;
    auto routing = context_.audioSelection->applyAudioDeviceSelection();
    co_await std::move(routing);
    if (token.isCancelled()) co_return;
    if (camera) {
        auto showing = context_.capture->setCapture(MediaTrackPublication::Kind::video, true);
        co_await std::move(showing);
        if (token.isCancelled()) co_return;
    }
    // The take-over comes after the captures are set, so a refusal leaves a complete, working call
    // on this device.
    if (context_.transferOnConnect && stillCurrent(callID, token)) {
        auto moving = takeOver(callID, room);
        co_await std::move(moving);
        if (token.isCancelled()) co_return;
    }
    finishJoin(callID);
}

// Needs the group's client, its id and the call's key, and does nothing while another join is
// running.
void CallJoin::startGroupJoin(QUuid callID, bool camera)
{
    if (!context_.groupClient || !context_.groupCallGroup || !context_.key || context_.joinTask) return;
    context_.cameraChoice = camera;
    context_.error.reset();
    // Set before the launch, so that finishJoin, which clears it, cannot come first.
    context_.connecting = true;
    const parlume::GroupClient client = *context_.groupClient;
    const QUuid group = *context_.groupCallGroup;
    const QByteArray key = *context_.key;
    // The request is kept in resumeGrant after the join, so it carries copies of the client and
    // the ids and does not refer to the context. Each time it is called it asks the relay for a
    // new grant.
    RoomAccessRequest access = [client, group, callID](CancellationToken token) -> QCoro::Task<RoomGrant> {
        auto asking = client.joinCall(group, callID, token);
        parlume::VideoRoomAccess granted = co_await std::move(asking);
        co_return RoomGrant{std::move(granted), mediaParticipantIdentity(callID, client.door.device())};
    };
    // The empty microphone choice lets additionalDevice and muteOnJoin decide in join.
    context_.joinTask = context_.launch([this, callID, key, camera, access](CancellationToken token) {
        return join(callID, key, camera, std::nullopt, access, token);
    });
    context_.publish();
}

QCoro::Task<void> CallJoin::joinOnThisDevice(bool camera, bool takingOver)
{
    if (!context_.offeredOnOtherDevice || context_.working) co_return;
    // Both flags are set before the call is answered, because join reads them later. The
    // microphone starts off here, and takeOver turns it on once the relay has agreed.
    context_.muteOnJoin = true;
    context_.transferOnConnect = takingOver;
    // Taking over passes true even when `camera` is false, matching takeOver, which turns the
    // video on at its end.
    auto answering = context_.session->answerCall(camera || takingOver);
    co_await std::move(answering);
}

QCoro::Task<void> CallJoin::takeOver(QUuid callID, std::shared_ptr<MediaRoom> room)
{
    const QPointer<ConversationDirectory> directory = context_.guestDirectory;
    if (!directory || !directory->context().settings()) co_return;
    // This is the model's lifetime token, not the join's: cancelling the join alone does not stop
    // the request, and join looks at its own token afterwards.
    const CancellationToken token = context_.lifetime.token();
    try {
        const parlume::CallGuestClient client(directory->context().settings()->relayConfiguration());
        auto moving = client.takeOver(callID, token);
        co_await std::move(moving);
    } catch (...) {
        if (token.isCancelled()) co_return;
        // The room here is connected and stays so: the call goes on muted beside the other
        // device, and the user hears why it did not move.
        qCWarning(lcCalls) << "Call take-over failed:" << failureSummary(std::current_exception());
        if (context_.activeCallID() == callID) {
            context_.error = descriptionOf(std::current_exception());
            context_.publish();
        }
        co_return;
    }
    // The same call may have got another room during the wait. The captures are then left alone,
    // as they would no longer belong to the room that asked.
    if (token.isCancelled() || context_.activeCallID() != callID || context_.room != room) co_return;
    // The flags are cleared only after the relay agreed. With additionalDevice and muteOnJoin both
    // false, a later join without an explicit choice starts with the microphone on.
    context_.transferOnConnect = false;
    context_.additionalDevice = false;
    context_.muteOnJoin = false;
    auto speaking = context_.capture->setCapture(MediaTrackPublication::Kind::audio, true);
    co_await std::move(speaking);
    if (token.isCancelled()) co_return;
    auto showing = context_.capture->setCapture(MediaTrackPublication::Kind::video, true);
    co_await std::move(showing);
}

void CallJoin::resetAfterFailure()
{
    context_.awaitingFirstGroupAnswer = false;
    stopSound(context_.ringback);
    // Not joined again by the polls: the user answers again to try once more.
    context_.consent.reset();
}

// The caller works out `current` before the call. When it is false, no error is shown and the
// stored consent is kept.
void CallJoin::failAccess(const QUuid& callID, bool current, std::exception_ptr failure)
{
    if (current) {
        resetAfterFailure();
        qCWarning(lcCalls) << "Call authorization failed:" << failureSummary(failure);
        bool ended = false;
        try {
            // An exception_ptr can be examined only by throwing it again. The teardown waits until
            // the handlers are left.
            std::rethrow_exception(failure);
        } catch (const parlume::VideoCallError& error) {
            ended = error.is(parlume::VideoCallError::Case::ended);
        } catch (...) {
            // Any other failure was logged above and is not the call's end.
        }
        if (ended) {
            context_.session->tearDownCall(false, false);
            // Written after the teardown, so that nothing the teardown does to the context can
            // replace this text.
            context_.error = callEndedText;
        } else {
            context_.error = accessRefusedText + descriptionOf(failure);
        }
        context_.publish();
    }
    finishJoin(callID);
}

void CallJoin::failMedia(const QUuid& callID, bool current, const QString& url, std::exception_ptr failure)
{
    // The call stays the active one: the user may answer again or hang up.
    if (current) {
        resetAfterFailure();
        qCWarning(lcCalls) << "Media connection failed:" << failureSummary(failure);
        // Without settings the domain is empty, which makes mediaFailureText choose the general
        // text.
        const QString domain = context_.environment.settings
                                   ? context_.environment.settings->value(privateMediaDomainKey, QString())
                                   : QString();
        context_.error = mediaFailureText(url, domain);
        context_.publish();
    }
    finishJoin(callID);
}

// Picks the private network's text when the host ends with the configured domain in either case of
// letters: host "media.intern" matches domain "INTERN". An address that does not parse strictly
// gives an empty host and so the general text.
QString CallJoin::mediaFailureText(const QString& url, const QString& privateDomain)
{
    const QUrl parsed(url, QUrl::StrictMode);
    const QString host = parsed.isValid() ? parsed.host() : QString();
    if (!privateDomain.isEmpty() && !host.isEmpty() && host.endsWith(privateDomain, Qt::CaseInsensitive))
        return privateNetworkSilentText;
    return mediaConnectionFailedText;
}

MediaRoomClient::Connection CallJoin::makeRoom(const QByteArray& callKey) const
{
    MediaRoomClient::Connection connection;
    connection.key = callKey;
    connection.options = roomConnectOptions();
    MediaRoomClient::RoomOptions& room = connection.room;
    // Only group calls set their own camera values; a direct call keeps the defaults of
    // RoomOptions.
    if (context_.groupCallID) {
        room.cameraBitrate = 1'400'000;
        room.cameraFramesPerSecond = cameraFrameRate();
        // A small second picture beside the main one: 160'000 against 1'400'000 is roughly a ninth
        // of the bitrate.
        room.simulcastLayers = {{.width = 320, .height = 180, .bitrate = 160'000, .framesPerSecond = 15}};
    }
    room.capture.noiseSuppression = usesPlatformSuppression(context_.noiseReduction);
    return connection;
}

// Runs without a wait, so no other work of the event loop sees a half prepared room. The signals
// are connected before the room is published in the context.
void CallJoin::setUpConnectedRoom(std::shared_ptr<MediaRoom> room, std::optional<bool> notesExportAllowed)
{
    // The own processing of the microphone (gate and voice effects) from the room's next buffer.
    context_.microphoneNoise->setLevel(context_.noiseReduction);
    context_.media->installCaptureHook(context_.microphoneNoise);
    context_.roomEvents->follow(*room);
    // The handlers hold a plain pointer, since a shared one stored in the room's own connection
    // would keep the room alive. With the model as receiver, the connections end when it does.
    QObject::connect(room.get(), &MediaRoom::participantsChanged, &context_.model, [this, reporting = room.get()] {
        context_.roomEvents->participantsChanged(*reporting);
        context_.linkQuality->participantsChanged(*reporting);
        context_.session->roomParticipantsChanged();
        context_.activeSpeaker->participantsChanged(*reporting);
        // A remote voice newly subscribed: the call's first one is checked to play.
        if (context_.room.get() == reporting) context_.captureMonitor->watchRemotePlaybackStartup(context_.room);
    });
    QObject::connect(room.get(), &MediaRoom::reconnectStarted, &context_.model,
                     [this, reporting = room.get()] { context_.roomEvents->reconnectStarted(*reporting); });
    QObject::connect(room.get(), &MediaRoom::reconnectCompleted, &context_.model,
                     [this, reporting = room.get()] { context_.roomEvents->reconnectCompleted(*reporting); });
    QObject::connect(room.get(), &MediaRoom::speakersChanged, &context_.model,
                     [this, reporting = room.get()](const QStringList& identities) {
                         context_.activeSpeaker->speakersChanged(*reporting, identities);
                     });
    QObject::connect(room.get(), &MediaRoom::linkQualityChanged, &context_.model,
                     [this, reporting = room.get()](MediaLinkQuality quality) {
                         context_.linkQuality->qualityChanged(*reporting, quality);
                     });
    // From the event loop: the room says so inside its own handlers, and the model lets it go.
    QObject::connect(
        room.get(), &MediaRoom::lost, &context_.model,
        [this, lostRoom = std::weak_ptr<MediaRoom>(room)](MediaRoomEnd why) {
            // The call is queued, so the room may be gone when it runs; the weak pointer then
            // yields null and nothing is done.
            const std::shared_ptr<MediaRoom> lost = lostRoom.lock();
            if (lost) context_.recovery->handleRoomDisconnect(lost.get(), why);
        },
        Qt::QueuedConnection);
    context_.endSoundPlayed = false;
    // The start is set once, so reconnecting does not restart the call's time. The call's own
    // start date is preferred to the present time.
    if (!context_.startedAt) context_.startedAt = context_.callStartDate().value_or(QDateTime::currentDateTimeUtc());
    // Counted before the move below, which leaves `room` empty.
    const std::size_t others = room->remoteParticipants().size();
    context_.room = std::move(room);
    // This device is not in the count: two others make three people and mark the call as expanded,
    // while one other only ends the wait for a first answer.
    if (others > 1) context_.callWasExpanded = true;
    if (others > 0) context_.awaitingFirstGroupAnswer = false;
    context_.sounds->updateRingtone();
    // Called directly for those already in the room, whose arrival no signal connected above has
    // to report.
    context_.session->roomParticipantsChanged();
    attachNotes(notesExportAllowed.value_or(false));
    // The account's directory goes before the guest's. With neither, or without settings, the
    // probe is attached without a relay configuration.
    const ConversationDirectory* directory =
        context_.accountDirectory ? context_.accountDirectory.data() : context_.guestDirectory.data();
    probe_.attach(context_.room, directory && directory->context().settings()
                                     ? std::optional(directory->context().settings()->relayConfiguration())
                                     : std::nullopt);
    // Each connected room has its capture watched and its remote sound checked afresh.
    context_.captureMonitor->reset();
    context_.captureMonitor->startCaptureMonitor(context_.room);
    context_.captureMonitor->watchRemotePlaybackStartup(context_.room);
}

// The services look up context_.room whenever they are asked, so after a reconnect they answer for
// the room in use then. They are set before the notes are attached, which may need them from the
// start.
void CallJoin::attachNotes(bool exportAllowed)
{
    CallSharedNotes& notes = context_.model.notes();
    // Finds a remote participant by identity, with no result when there is no room or the person
    // has left. The administrator service keeps a copy, since it outlives this method.
    const auto remote = [this](const QString& identity) -> std::optional<MediaParticipant> {
        if (!context_.room) return std::nullopt;
        for (MediaParticipant& participant : context_.room->remoteParticipants()) {
            if (participant.identity == identity) return std::move(participant);
        }
        return std::nullopt;
    };
    notes.setServices({
        .localAdministrator =
            [this] { return context_.room && context_.isCallAdministrator(context_.room->localParticipant()); },
        .isAdministrator =
            [this, remote](const QString& identity) {
                const std::optional<MediaParticipant> participant = remote(identity);
                return participant && context_.isCallAdministrator(*participant);
            },
        .participantName =
            [this](const QString& identity) {
                const auto named = context_.screenOwnerNames.find(identity);
                // A name not known yet must not stop the notes, so a neutral word stands in for
                // it.
                return named != context_.screenOwnerNames.end() ? named->second : QStringLiteral("Participant");
            },
        .authorizeEveryone = [this] { return context_.guests->allowNotesExportForEveryone(); },
    });
    context_.notesRoom = std::make_shared<MediaNotesRoom>(context_.room);
    notes.attach(context_.notesRoom, exportAllowed);
}

} // namespace zelvo
