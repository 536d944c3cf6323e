/*
 * Turns the state of the call model into one snapshot for the call window and passes the window's
 * actions back to the model. Each change of the model rebuilds the snapshot, and only a difference
 * from the stored one is announced. The outputs that show participants' video are remembered by
 * identity, apart from any room, and handed to each new room of the call, so a view may register
 * before the room exists. Answering and ending run as detached tasks whose effects come back as
 * changes of the model.
 */
#include "ZelvoChat/Calls/VideoCallViewModel.h"

#include "ZelvoChat/Calls/CallMicrophoneRestartModel.h"

#include "ZelvoChat/Calls/CallScreenshots.h"

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/CallSharedNotes/CallNotesRetentionSheetModel.h"
#include "ZelvoChat/Calls/CallCameraPreviewModel.h"
#include "ZelvoChat/Calls/CallCapture.h"
#include "ZelvoChat/Calls/CallGuestsViewModel.h"
#include "ZelvoChat/Calls/CallOwnMedia.h"
#include "ZelvoChat/Calls/CallRoomVideoFeed.h"
#include "ZelvoChat/Calls/CallRoomViewModel.h"
#include "ZelvoChat/Calls/CallScreenShare.h"
#include "ZelvoChat/Calls/FloatingCallChromeModel.h"
#include "ZelvoChat/Calls/MediaControls.h"
#include "ZelvoChat/Calls/MicrophoneEffectsPanelModel.h"
#include "ZelvoChat/Calls/SharedApplicationAudio.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Calls/WaitingCallBarModel.h"
#include "ZelvoChat/Calls/WaitingCallChoicesModel.h"
#include "ZelvoChat/Platform/linux/DesktopCallScreens.h"

#include <QVideoSink>

#include <algorithm>

namespace zelvo {

using parlume::VideoCall;

// A missing `now` falls back to the current UTC time, a missing clock to the system's. `room_`
// receives a copy of `now`, because the guests panel made later needs it as well.
VideoCallViewModel::VideoCallViewModel(VideoCallModel& video, parlume::SettingsStore* settings, QObject* parent,
                                       std::function<QDateTime()> now, parlume::ContinuousClock* clock)
    : QObject(parent), video_(video), waitingBar_(new WaitingCallBarModel(video, this)),
      waitingChoices_(new WaitingCallChoicesModel(video, this)),
      screenShare_(new CallScreenShare(video, nullptr, this)),
      notesEnd_(new CallNotesRetentionSheetModel(video.notes().ending(), this)), notes_(&video.notes()),
      preview_(new CallCameraPreviewModel(video, settings, this)),
      room_(new CallRoomViewModel(
          video, *this, settings, now ? now : [] { return QDateTime::currentDateTimeUtc(); }, this, clock)),
      effects_(new MicrophoneEffectsPanelModel(video, this)), probe_(&video.joins().probe()),
      microphoneRestart_(new CallMicrophoneRestartModel(video, this)), sharedSound_(screenShare_->sound())
{
    // A capture takes the picture of the output that shows the participant's video.
    screenshots_ = new CallScreenshots(
        video, [this](QString identity) { return grabPicture(std::move(identity)); }, nullptr, {}, this);
    // Needs `room_`, and is the last to use `now`, which may therefore be moved.
    guestsPanel_ = new CallGuestsViewModel(
        video, *room_, clock ? *clock : parlume::ContinuousClock::system(),
        now ? std::move(now) : [] { return QDateTime::currentDateTimeUtc(); }, this);
    ownMedia_ = new CallOwnMedia(video, *this, this);
    mediaControls_ = new MediaControls(video, *effects_, clock ? *clock : parlume::ContinuousClock::system(), {}, this);
    // Comes after the screenshots and the screen share, which it takes by reference.
    floatingChrome_ = FloatingCallChromeModel::forShell(*this, video, *screenShare_->controls(),
                                                        screenShare_->controller(), *screenshots_);
    screenShare_->showPointersOf(*room_->pointer(), desktopPlacesWindows());
    // Connected only once the children exist, since refresh may start a preview. The direct call
    // after it takes in a call that was already there before the signal could report it.
    connect(&video_, &VideoCallModel::changed, this, &VideoCallViewModel::refresh);
    refresh();
}

ScreenShareControlsModel* VideoCallViewModel::screenShare() const
{
    return screenShare_->controls();
}

VideoCallViewModel::~VideoCallViewModel()
{
    // The room hands its pictures back to this shell as it goes: before the shell's own state.
    delete room_;
    // The preview belongs to the model, which goes on without this shell, and no later refresh
    // would stop it.
    if (shown_.previewCall) video_.preview().stopCameraPreview(*shown_.previewCall);
}

// Builds the snapshot from the model alone, without reading what was shown before, so that two
// results can be compared. The first status text that applies wins: an accepted call that is
// recovering shows the reconnection, not that it is ready.
VideoCallViewModel::Shown VideoCallViewModel::shownFor(VideoCallModel& video)
{
    Shown out;
    // Empty when the active call has no direct state; the buttons below treat that case
    // separately.
    const auto state = video.context().activeCallState();
    const bool accepted = state == VideoCall::State::accepted;
    out.shown = video.context().activeCallID().has_value();
    out.showsRoom = video.context().room != nullptr;
    out.title = video.context().callTitle();
    if (video.context().offeredOnOtherDevice)
        out.statusText = QStringLiteral("Appel en cours sur un autre appareil · Rejoindre aussi ici ?");
    else if (video.context().recovering)
        out.statusText = QStringLiteral("Reconnexion à l’appel…");
    else if (video.context().connecting)
        out.statusText = QStringLiteral("Connexion à l’appel…");
    else if (video.context().guestSession)
        out.statusText = QStringLiteral("Appel entrant · intervenant temporaire");
    else if (accepted)
        out.statusText = QStringLiteral("Appel prêt");
    else if (video.context().incoming)
        out.statusText = QStringLiteral("Appel entrant");
    else
        out.statusText = QStringLiteral("Appel en cours de sonnerie");
    out.showsOtherDeviceNotice = video.context().offeredOnOtherDevice;
    out.previewCall = video.preview().directPreviewCallID();
    out.error = video.context().error;
    const bool settling = video.context().connecting || video.context().recovering;
    // A call of any kind left without its room (its reconnection gave up, or it never had what
    // to reconnect with) is joined again by hand, with the key and the access it was joined with.
    const bool rejoinable =
        out.shown && !out.showsRoom && !settling && video.context().key.has_value() && video.joins().hasResumeGrant();
    // An incoming ring, an accepted call and a rejoinable one show the buttons; an outgoing ring
    // does not. While connecting or recovering none of them does, since a join is already under
    // way.
    out.showsAnswerButtons = !settling && ((state.has_value() && (accepted || video.context().incoming)) || rejoinable);
    out.answersEnabled = !video.context().working;
    // The second button is the opposite of the first. For an accepted call with the camera
    // preferred, they read "Rejoindre avec caméra" and "Rejoindre sans caméra".
    out.firstAnswerCamera = video.context().answersWithCamera();
    const QString verb = accepted || rejoinable ? QStringLiteral("Rejoindre") : QStringLiteral("Répondre");
    const auto answerTitle = [&](bool camera) {
        return verb + (camera ? QStringLiteral(" avec caméra") : QStringLiteral(" sans caméra"));
    };
    out.firstAnswerTitle = answerTitle(out.firstAnswerCamera);
    out.secondAnswerTitle = answerTitle(!out.firstAnswerCamera);
    // A call without a direct state is hung up like an accepted one. What remains is a ringing
    // call, refused by the one called and cancelled by the caller.
    if (video.context().offeredOnOtherDevice)
        out.endButtonTitle = QStringLiteral("Plus tard");
    else if (accepted || !state)
        out.endButtonTitle = hangupText;
    else if (video.context().incoming)
        out.endButtonTitle = QStringLiteral("Refuser");
    else
        out.endButtonTitle = QStringLiteral("Annuler");
    // A call of two has one way out; beyond two, the administrator ends it for everyone.
    const auto& room = video.context().room;
    out.showsHangupMenu = video.context().isMultipartyCall();
    out.offersEndForEveryone =
        out.showsHangupMenu && room && video.context().isCallAdministrator(room->localParticipant());
    out.hangupHelp = out.offersEndForEveryone
                         ? QStringLiteral("Terminer l’appel pour tous · Clic droit pour quitter seulement")
                         : QStringLiteral("Quitter l’appel");
    // Once no call is shown, the error has no call view to appear in and is presented on its own.
    out.showsEndedCallError = !out.shown && out.error.has_value();
    if (room) {
        // Identities are added in the order in which the room lists its participants. One without
        // an identity is left out, as an output could not be matched to it.
        for (const MediaParticipant& participant : room->remoteParticipants()) {
            // A camera switched off sends nothing to show.
            const bool receivesVideo =
                std::any_of(participant.publications.begin(), participant.publications.end(), [](const auto& p) {
                    return p.kind == MediaTrackPublication::Kind::video && p.track.has_value() && !p.muted;
                });
            // Two devices of one account share its identity in the room: one picture for it.
            if (receivesVideo && participant.identity && !out.remoteVideos.contains(*participant.identity))
                out.remoteVideos.append(*participant.identity);
        }
        // If there are several publications of one kind, the last decides; with none, the snapshot
        // keeps its initial value.
        for (const MediaTrackPublication& publication : room->localParticipant().publications) {
            const bool audio = publication.kind == MediaTrackPublication::Kind::audio;
            (audio ? out.microphoneOn : out.cameraOn) = !publication.muted;
        }
        out.cameraAvailable = true;
        // An empty string stands for no issue.
        out.microphoneIssue = video.capture().microphoneIssue().value_or(QString());
        out.cameraIssue = video.capture().cameraIssue().value_or(QString());
    }
    return out;
}

void VideoCallViewModel::refresh()
{
    // Done before the comparison: one room can replace another while the snapshot stays equal, and
    // the early return would leave the new room without outputs.
    handOutputsToRoom();
    Shown next = shownFor(video_);
    // The model also signals changes that alter nothing shown here; those stop at this line.
    if (next == shown_) return;
    const std::optional<QUuid> previous = std::exchange(shown_, std::move(next)).previewCall;
    // The coordinator announces the preview it starts or stops: the new state is stored first.
    if (previous != shown_.previewCall) previewCallChanged(previous, shown_.previewCall);
    Q_EMIT changed();
}

// Going from one call to another only updates the preview to the new one. It is stopped only when
// no call follows, and the former call's id is then needed to name it.
void VideoCallViewModel::previewCallChanged(const std::optional<QUuid>& from, const std::optional<QUuid>& to)
{
    if (to)
        video_.preview().updateCameraPreview(to);
    else if (from)
        video_.preview().stopCameraPreview(*from);
}

void VideoCallViewModel::answer(bool camera)
{
    // A press can arrive after the buttons were withdrawn or while another action runs; the stored
    // snapshot decides.
    if (!shown_.showsAnswerButtons || !shown_.answersEnabled) return;
    parlume::detach(video_.session().answerCall(camera));
}

void VideoCallViewModel::dismissError()
{
    video_.setError(std::nullopt);
}

// Registers the view's output for this participant, replacing an earlier one. An object without a
// video sink ends the showing instead.
void VideoCallViewModel::showVideoIn(const QString& identity, QObject* videoOutput)
{
    QVideoSink* sink = videoSinkOf(videoOutput);
    if (!sink) {
        stopVideoIn(identity, nullptr);
        return;
    }
    // Kept even without a room: handOutputsToRoom passes it on when one appears.
    outputs_[identity] = sink;
    handOutputsToRoom();
    // Needed as well as the line above, which does nothing when the room has already received the
    // outputs.
    if (const auto& room = video_.context().room) room->setVideoSink(identity, sink);
}

void VideoCallViewModel::stopVideoIn(const QString& identity, QObject* videoOutput)
{
    // If output B replaced A for one identity and A's view reports its end afterwards, the stored
    // sink is B, not A, and the call returns without effect. An entry whose sink is already gone
    // can be removed by whichever view reports.
    const auto shown = outputs_.find(identity);
    QVideoSink* sink = videoSinkOf(videoOutput);
    // A delegate that goes after its successor was made must not take the successor's picture away.
    if (shown == outputs_.end() || (sink && shown->second && shown->second != sink)) return;
    outputs_.erase(shown);
    if (const auto& room = video_.context().room) room->setVideoSink(identity, nullptr);
}

// Takes the picture from the output that already shows the participant, if there is one. Otherwise
// it lends the room a sink of its own for the time of the capture.
QCoro::Task<DraftAttachment> VideoCallViewModel::grabPicture(QString identity)
{
    parlume::ContinuousClock& clock = parlume::ContinuousClock::system();
    if (const auto output = outputs_.find(identity); output != outputs_.end() && output->second) {
        auto capturing = ScreenShareSnapshot::capture(output->second, clock);
        co_return co_await std::move(capturing);
    }
    // Held by a shared pointer of its own, so that the room is still there after the wait even if
    // the call has left it.
    const std::shared_ptr<MediaRoom> room = video_.context().room;
    if (!room || identity.isEmpty()) throw MediaRoomError(ScreenShareSnapshot::noPictureText, false);
    // The shell can go during the capture. The test after it looks at this pointer first, and
    // reads the members only if the shell is still there.
    const QPointer<VideoCallViewModel> self(this);
    // Lives in this coroutine's frame, so the room must release it before the coroutine ends, on
    // failure too.
    QVideoSink sink;
    room->setVideoSink(identity, &sink);
    // The failure is kept and thrown again only after the room has let go of the sink.
    std::exception_ptr failure;
    DraftAttachment picture;
    try {
        auto capturing = ScreenShareSnapshot::capture(&sink, clock);
        picture = co_await std::move(capturing);
    } catch (...) {
        failure = std::current_exception();
    }
    // The room lets go of this sink, unless a view took the pictures meanwhile: the room then
    // holds the view's output in its place.
    if (!self || video_.context().room != room || !outputs_.contains(identity)) room->setVideoSink(identity, nullptr);
    if (failure) std::rethrow_exception(failure);
    co_return picture;
}

// Hands all outputs over once per room. Later calls with the same room return at once, so refresh
// can run it on every change.
void VideoCallViewModel::handOutputsToRoom()
{
    const std::shared_ptr<MediaRoom>& room = video_.context().room;
    if (room == outputsRoom_.lock()) return;
    // Held weakly, so remembering the room does not keep it alive.
    outputsRoom_ = room;
    if (!room) return;
    for (auto output = outputs_.begin(); output != outputs_.end();) {
        // The view's sink has gone without being withdrawn. Erasing returns the next entry, so
        // this branch must not advance the iterator.
        if (!output->second) {
            output = outputs_.erase(output);
            continue;
        }
        room->setVideoSink(output->first, output->second);
        ++output;
    }
}

// Goes through the session, whereas hangUp below goes through the part of the model that separates
// leaving from ending for everyone.
void VideoCallViewModel::end()
{
    parlume::detach(video_.session().endCall());
}

// `leavingOnly` carries the choice offered by the hang-up menu: true leaves the call without
// asking to end it for the others.
void VideoCallViewModel::hangUp(bool leavingOnly)
{
    parlume::detach(video_.hangUps().hangUp(leavingOnly));
}

} // namespace zelvo

#include "moc_VideoCallViewModel.cpp"
