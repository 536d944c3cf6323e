// The microphone and camera switches of a call, and the publication of each.

#include "ZelvoChat/Calls/CallCapture.h"

#include "ZelvoChat/Calls/CallAudioRoutes.h"
#include "ZelvoChat/Calls/CallAudioSelection.h"

#include <QCoroFuture>
#include <QtConcurrent>

#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Build/Logging.h"
#include "ZelvoChat/Calls/CallCameraPreview.h"
#include "ZelvoChat/Calls/CallJoin.h"

namespace zelvo {

namespace {

using Kind = MediaTrackPublication::Kind;

// The first camera publication of this device, if any.
const MediaTrackPublication* cameraPublication(const MediaRoom& room)
{
    // The returned pointer refers to an element of the participant's publications. Callers finish
    // reading it before their next wait, since a publication can be removed meanwhile.
    for (const MediaTrackPublication& publication : room.localParticipant().publications) {
        if (publication.kind == Kind::video) return &publication;
    }
    return nullptr;
}

// No device gives no id, so two choices without a device compare as the same camera.
std::optional<QString> idOf(const std::optional<CameraDevice>& device)
{
    if (!device) return std::nullopt;
    return device->id;
}

// The first microphone publication of this device, if any.
const MediaTrackPublication* microphonePublication(const MediaRoom& room)
{
    for (const MediaTrackPublication& publication : room.localParticipant().publications) {
        if (publication.kind == Kind::audio) return &publication;
    }
    return nullptr;
}

// The camera this device sends now: its publication on, capturing with known options.
std::optional<CameraCaptureOptions> runningCamera(const MediaRoom& room)
{
    const MediaTrackPublication* published = cameraPublication(room);
    // A muted publication counts as off, so switchToSelectedCamera leaves it alone.
    if (!published || published->muted) return std::nullopt;
    return room.cameraCapture();
}

} // namespace

MicrophoneProcessing CallCapture::processingFor(MicrophoneNoiseReduction level)
{
    // Echo cancellation and gain control always; noise suppression from "normal" up.
    return {.echoCancellation = true,
            .gainControl = true,
            .noiseSuppression = usesPlatformSuppression(level),
            .highPassFilter = false,
            .typingDetection = false};
}

// The fallback when the level's own processing fails: noise suppression is on whatever the level
// says. publishMicrophone retries with it, and restoreProcessing falls back to it.
MicrophoneProcessing CallCapture::defaultProcessing()
{
    return {.echoCancellation = true,
            .gainControl = true,
            .noiseSuppression = true,
            .highPassFilter = false,
            .typingDetection = false};
}

bool CallCapture::stillRoom(const std::shared_ptr<MediaRoom>& room) const
{
    return context_.room == room && !context_.lifetime.token().isCancelled();
}

// Gives the switch its number, then hands it to the microphone or camera path along with a test
// telling whether it is still the newest. Cancellation ends here quietly, because the flags and
// texts belong to a model that is gone.
QCoro::Task<void> CallCapture::setCapture(MediaTrackPublication::Kind kind, bool enabled)
{
    const std::shared_ptr<MediaRoom> room = context_.room;
    if (!room || context_.lifetime.token().isCancelled()) co_return;
    const bool audio = kind == Kind::audio;
    // The number is taken before any wait, so a later switch outdates this one at once. With the
    // counter at 0, "on" takes 1 and a quick "off" takes 2; when "on" resumes, 1 no longer equals
    // 2 and it stops. Each kind has its own counter, so a camera switch never outdates a
    // microphone switch.
    const std::uint64_t generation = audio ? ++microphoneGeneration_ : ++cameraGeneration_;
    auto current = [this, room, audio, generation] {
        return stillRoom(room) && generation == (audio ? microphoneGeneration_ : cameraGeneration_);
    };
    try {
        if (audio) {
            // Lowered on every way out while the model is there; once it went, its counter is gone
            // with it and nothing of it is touched.
            struct Counted {
                // A count and not a flag, because switches overlap: a quick "on" then "off" raises
                // it to 2, and the outdated "on" ending first leaves 1, which still tells that a
                // switch is under way.
                int& count;
                parlume::CancellationToken alive;
                Counted(int& counter, parlume::CancellationToken token) : count(counter), alive(std::move(token))
                {
                    ++count;
                }
                ~Counted()
                {
                    if (!alive.isCancelled()) --count;
                }
            } const counted(microphoneChanges_, context_.lifetime.token());
            auto switching = switchMicrophone(room, enabled, current);
            co_await std::move(switching);
        } else {
            auto switching = switchCamera(room, enabled, current);
            co_await std::move(switching);
        }
    } catch (const parlume::CancelledError&) {
        // The model went: nothing of it is touched.
    }
}

QCoro::Task<bool> CallCapture::machineHasMicrophone()
{
    MediaRoomClient* media = context_.media;
    // The question runs on a pool thread so that it cannot hold up the caller. QtConcurrent::run
    // cannot be cancelled, so the worker may outlast the guarded wait; it copies the client
    // pointer and uses nothing of this object, and the client has to live until the answer.
    QFuture<bool> asking = QtConcurrent::run([media] { return media->hasMicrophone(); });
    const bool present = co_await parlume::guarded(context_.lifetime.token(), std::move(asking));
    co_return present;
}

// Switching on goes through presence, then access, then publication; switching off skips the first
// two, so a microphone that was unplugged or refused can still be turned off. After each wait
// `current` is asked again before a flag or text is written.
QCoro::Task<void> CallCapture::switchMicrophone(std::shared_ptr<MediaRoom> room, bool enabled,
                                                std::function<bool()> current)
{
    if (enabled) {
        auto listing = machineHasMicrophone();
        const bool present = co_await std::move(listing);
        if (!current()) co_return;
        if (!present) {
            context_.microphoneEnabled = false;
            context_.microphoneIssue = noMicrophoneText;
            context_.publish();
            co_return;
        }
        auto asking = context_.media->requestMicrophoneAccess();
        const bool allowed = co_await parlume::guarded(context_.lifetime.token(), std::move(asking));
        if (!current()) co_return;
        if (!allowed) {
            context_.microphoneIssue = microphoneRefusedText;
            context_.publish();
            co_return;
        }
    }
    try {
        auto publishing = publishMicrophone(room, enabled);
        co_await std::move(publishing);
        if (!current()) co_return;
        // The pause is taken only when the capture is not running right after publication. It
        // delays the verdict below and does not by itself count as a failure.
        if (enabled && !room->capturingMicrophone()) {
            // Once, without looking again: the capture is asked below.
            auto waiting = context_.clock->sleep(captureGrace, context_.lifetime.token());
            co_await std::move(waiting);
        }
    } catch (const parlume::CancelledError&) {
        throw;
    } catch (...) {
        // The failure of an outdated switch is dropped, so it cannot put its text over the result
        // of the newer one.
        if (!current()) co_return;
        qCWarning(lcCalls) << "Microphone activation failed:" << failureSummary(std::current_exception());
        context_.microphoneIssue = microphoneFailedText;
        context_.publish();
        co_return;
    }
    // The room has the last word: if it does not report the state asked for, the flags and the
    // issue stay as they were.
    if (!current() || room->microphoneEnabled() != enabled) co_return;
    if (enabled) {
        const bool running = room->capturingMicrophone();
        if (running)
            context_.microphoneIssue.reset();
        else
            context_.microphoneIssue = captureNotRunningText;
        // The microphone counts as on even when its capture does not run, because it is published.
        // The issue text alone tells the two cases apart.
        context_.microphoneEnabled = true;
        qCInfo(lcCalls) << "Call microphone published; capture running:" << running;
    } else {
        context_.microphoneIssue.reset();
        context_.microphoneEnabled = false;
        // A voice effect starts afresh (an echo without the old voice) when the microphone is back.
        LiveMicrophoneEffects& effects = context_.microphoneNoise->effects();
        // The reset needs the effects' lock. It is released at the end of this branch, so publish
        // below runs without holding it.
        const std::lock_guard hold(effects.lock());
        effects.reset();
    }
    context_.publish();
}

// Lists the cameras on a pool thread, since the listing blocks. As with the microphone question,
// the worker holds only the source pointer, which must stay valid until the listing returns.
QCoro::Task<std::vector<CameraDevice>> CallCapture::listCameras()
{
    CameraSource* source = &context_.preview->camera();
    QFuture<std::vector<CameraDevice>> listing = QtConcurrent::run([source] { return source->cameras(); });
    std::vector<CameraDevice> cameras = co_await parlume::guarded(context_.lifetime.token(), std::move(listing));
    co_return cameras;
}

std::vector<CameraDevice> CallCapture::availableCameras() const
{
    return context_.preview->camera().cameras();
}

// The stored id is read before the listing, so a choice changed during the wait is seen only by
// the next call. With cameras "a" and "b" listed, a stored "b" gives "b", a stored "c" that is
// unplugged gives "a", and an empty list leaves the device unset.
QCoro::Task<CameraCaptureOptions> CallCapture::preferredCameraCaptureOptions(int framesPerSecond)
{
    const QString stored =
        context_.environment.settings ? context_.environment.settings->value(cameraKey, QString()) : QString();
    auto listing = listCameras();
    const std::vector<CameraDevice> cameras = co_await std::move(listing);
    CameraCaptureOptions options;
    options.framesPerSecond = framesPerSecond;
    const auto chosen =
        std::find_if(cameras.begin(), cameras.end(), [&](const CameraDevice& camera) { return camera.id == stored; });
    if (chosen != cameras.end())
        options.device = *chosen;
    else if (!cameras.empty())
        options.device = cameras.front();
    co_return options;
}

QCoro::Task<bool> CallCapture::cameraAllowed()
{
    // The desktop asks nothing before a camera opens: what refuses is the node of the camera that
    // would be used, when this user may not open it.
    auto choosing = preferredCameraCaptureOptions(context_.joins->cameraFrameRate());
    const CameraCaptureOptions options = co_await std::move(choosing);
    // Having no camera is not a refusal: the switch goes on, and a failure to start is then
    // reported by the publication and not as a missing permission.
    if (!options.device) co_return true;
    const CameraSource::Access access = context_.preview->camera().accessTo(*options.device);
    // Only an outright refusal blocks the switch; a camera whose access was not asked for yet
    // counts as allowed.
    co_return access != CameraSource::Access::refused;
}

// Checks access, waits for the preview task, chooses the camera and publishes it, in that order.
// The camera is chosen again after the preview wait and not carried over from the access check,
// because the devices or the setting may have changed in between.
QCoro::Task<void> CallCapture::switchCamera(std::shared_ptr<MediaRoom> room, bool enabled,
                                            std::function<bool()> current)
{
    try {
        if (enabled) {
            auto asking = cameraAllowed();
            const bool allowed = co_await std::move(asking);
            if (!current()) co_return;
            if (!allowed) {
                context_.cameraIssue = cameraRefusedText;
                context_.publish();
                co_return;
            }
            // The preview of a ringing call holds the camera until it ends.
            if (context_.previewTask) {
                // The local copy keeps the task alive during the wait, since updateCameraPreview
                // may put another one in the context. When the preview was stopped, that task is
                // the one that stops the old track, so its end means the camera was let go of.
                const std::shared_ptr<CallTask> preview = context_.previewTask;
                auto ending = preview->waitForEnd();
                co_await parlume::guarded(context_.lifetime.token(), std::move(ending));
            }
            if (!current()) co_return;
            auto choosing = preferredCameraCaptureOptions(context_.joins->cameraFrameRate());
            const CameraCaptureOptions options = co_await std::move(choosing);
            if (!current()) co_return;
            auto publishing = publishCamera(room, options);
            co_await std::move(publishing);
        } else {
            if (!current()) co_return;
            auto stopping = room->switchCamera(std::nullopt);
            co_await std::move(stopping);
        }
    } catch (const parlume::CancelledError&) {
        throw;
    } catch (...) {
        if (!current()) co_return;
        qCWarning(lcCalls) << "Camera activation failed:" << failureSummary(std::current_exception());
        context_.cameraIssue = cameraFailedText;
        context_.publish();
        co_return;
    }
    if (!current()) co_return;
    // The flag changes only after the room has accepted the switch, so a failed "on" leaves the
    // earlier value in place.
    context_.cameraEnabled = enabled;
    context_.cameraIssue.reset();
    context_.publish();
}

QCoro::Task<void> CallCapture::publishCamera(std::shared_ptr<MediaRoom> room, CameraCaptureOptions options)
{
    // A publication that captures another camera goes first.
    if (const MediaTrackPublication* published = cameraPublication(*room)) {
        // With "a" published and "b" chosen, the publication is removed first; with "a" chosen
        // again it stays and switchCamera reuses it.
        if (published->device != idOf(options.device)) {
            auto removing = room->unpublishCamera();
            co_await std::move(removing);
        }
    }
    // A changed room is thrown as a cancellation, which switchCamera and setCapture pass through
    // without showing a failure text.
    if (!stillRoom(room)) throw parlume::CancelledError();
    std::exception_ptr first;
    try {
        auto starting = room->switchCamera(options);
        co_await std::move(starting);
        co_return;
    } catch (const parlume::CancelledError&) {
        throw;
    } catch (...) {
        // Kept for after the block, because C++ allows no co_await inside a handler. It is also
        // the error the caller gets when there is no other camera to try.
        first = std::current_exception();
    }
    // Once, with the first other camera, at the same size and rate.
    auto listing = listCameras();
    const std::vector<CameraDevice> cameras = co_await std::move(listing);
    const std::optional<QString> failed = idOf(options.device);
    // The list is fetched afresh, as the failed camera may have gone. If "a" failed and "a", "b",
    // "c" are listed, "b" is taken; if no device had been chosen, the first one listed is.
    const auto other = std::find_if(cameras.begin(), cameras.end(),
                                    [&](const CameraDevice& camera) { return !failed || camera.id != *failed; });
    if (other == cameras.end()) std::rethrow_exception(first);
    if (!stillRoom(room)) throw parlume::CancelledError();
    // The failed attempt may have left a publication behind, which has to go before the other
    // camera is published.
    if (cameraPublication(*room)) {
        auto removing = room->unpublishCamera();
        co_await std::move(removing);
    }
    if (!stillRoom(room)) throw parlume::CancelledError();
    CameraCaptureOptions fallback = options;
    fallback.device = *other;
    auto starting = room->switchCamera(fallback);
    // There is no third attempt: a failure here goes to the caller.
    co_await std::move(starting);
}

std::optional<QString> CallCapture::appliedMicrophone() const
{
    return context_.audioSelection->routes().appliedInput();
}

QCoro::Task<void> CallCapture::switchToSelectedCamera()
{
    const std::shared_ptr<MediaRoom> room = context_.room;
    if (!room || context_.lifetime.token().isCancelled()) co_return;
    // Taken before any wait, these options serve twice: to see whether the choice is really
    // another camera, and to put the old one back with its own size and rate.
    const std::optional<CameraCaptureOptions> before = runningCamera(*room);
    if (!before) co_return;
    try {
        auto choosing = preferredCameraCaptureOptions(context_.joins->cameraFrameRate());
        const CameraCaptureOptions options = co_await std::move(choosing);
        // The camera may have been turned off while the list was read; starting the new one then
        // would turn it on against the user's switch.
        if (!stillRoom(room) || !runningCamera(*room)) co_return;
        if (idOf(options.device) == idOf(before->device)) co_return;
        std::exception_ptr failure;
        try {
            auto switching = room->switchCamera(options);
            co_await std::move(switching);
        } catch (const parlume::CancelledError&) {
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) {
            if (context_.room != room) co_return;
            context_.cameraIssue.reset();
            context_.publish();
            co_return;
        }
        // The room lets a camera that fails go; the user's switch still says on, and is what the
        // camera before it is put back for.
        if (!stillRoom(room) || !context_.cameraEnabled) co_return;
        qCWarning(lcCalls) << "Camera switch failed:" << failureSummary(failure);
        try {
            auto restoring = room->switchCamera(*before);
            co_await std::move(restoring);
        } catch (const parlume::CancelledError&) {
            throw;
        } catch (...) {
            // Said below either way.
        }
        if (!stillRoom(room)) co_return;
        // Shown whether or not the old camera came back, since the requested change failed in both
        // cases. cameraEnabled is left as it is.
        context_.cameraIssue = cameraSwitchFailedText;
        context_.publish();
    } catch (const parlume::CancelledError&) {
        // The model went: nothing of it is touched.
    }
}

void CallCapture::setNoiseReduction(MicrophoneNoiseReduction level)
{
    if (level == context_.noiseReduction) return;
    if (const std::shared_ptr<MediaRoom> room = context_.room) {
        // Without a published microphone there is nothing to change in the room; the next
        // publishMicrophone reads the new level from the context.
        if (microphonePublication(*room)) {
            try {
                room->applyMicrophoneProcessing(processingFor(level));
                context_.microphoneIssue.reset();
            } catch (...) {
                qCWarning(lcCalls) << "Microphone noise reduction change failed:"
                                   << failureSummary(std::current_exception());
                context_.microphoneIssue = noiseReductionFailedText;
                context_.publish();
                // Leaving here keeps the processor, the level and the stored setting on the old
                // value together, so they still match what the room applies.
                return;
            }
        }
    }
    context_.microphoneNoise->setLevel(level);
    context_.noiseReduction = level;
    if (context_.environment.settings) context_.environment.settings->setValue(noiseReductionKey, textOf(level));
    context_.publish();
}

QCoro::Task<void> CallCapture::publishMicrophone(std::shared_ptr<MediaRoom> room, bool enabled)
{
    std::exception_ptr first;
    try {
        auto switching = room->switchMicrophone(enabled, processingFor(context_.noiseReduction));
        co_await std::move(switching);
        co_return;
    } catch (const parlume::CancelledError&) {
        throw;
    } catch (...) {
        first = std::current_exception();
    }
    // Only a switch-on is worth a second try, as other processing cannot help a switch-off. If the
    // room has changed, nothing more may be published in it.
    if (!enabled || !stillRoom(room)) std::rethrow_exception(first);
    qCWarning(lcCalls) << "Microphone publish failed:" << failureSummary(first) << ". Trying default capture.";
    // A failure of this retry reaches switchMicrophone, which shows the microphone failure text.
    // Once it succeeds, trouble with the level's processing is only logged by restoreProcessing,
    // so the microphone stays on.
    auto retrying = room->switchMicrophone(true, defaultProcessing());
    co_await std::move(retrying);
    auto restoring = restoreProcessing(room);
    co_await std::move(restoring);
}

QCoro::Task<void> CallCapture::restoreProcessing(std::shared_ptr<MediaRoom> room)
{
    // The level may change while the processing goes back on: one more pass for the new one.
    while (stillRoom(room) && room->microphoneEnabled()) {
        const MicrophoneProcessing applied = processingFor(context_.noiseReduction);
        try {
            // Swapping the processing waits on no device: it runs here, on the room's thread.
            room->applyMicrophoneProcessing(applied);
        } catch (...) {
            qCWarning(lcCalls) << "Microphone processing restore failed:" << failureSummary(std::current_exception())
                               << ". Keeping default processing.";
            try {
                room->applyMicrophoneProcessing(defaultProcessing());
            } catch (...) {
                // The microphone's switch shows the capture's own failure; the call goes on without it.
                qCWarning(lcCalls) << "Default microphone processing failed too:"
                                   << failureSummary(std::current_exception());
            }
            co_return;
        }
        // The processing is compared, not the level: two levels that give the same suppression
        // need no further pass.
        if (processingFor(context_.noiseReduction) == applied) co_return;
    }
}

} // namespace zelvo
