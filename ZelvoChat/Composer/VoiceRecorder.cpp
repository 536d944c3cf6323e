/*
 * Runs a take from a small gesture state: a mode and the time a held press began. press and toggle
 * set the gesture, and pressBegan acts on it by pausing, resuming or starting an asynchronous
 * preparation, which reads the gesture again when the device is open. While sound is recorded, the
 * meter coroutine polls the recorder, feeds the levels and notices a full take. pressEnded settles
 * the gesture as hands-free or paused, and makeVoiceDraft or reset ends the take.
 */
#include "ZelvoChat/Composer/VoiceRecorder.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ZelvoChat/Build/OffThread.h"
#include "ZelvoChat/Platform/SoundDevices.h"
#include "ZelvoChat/Voice/VoiceTranscriber.h"

#include <QFile>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace zelvo {

using std::chrono::duration;
using std::chrono::duration_cast;

QString VoiceRecordingLevels::elapsedText() const
{
    // Whole seconds, rounded down: 67.9 gives "1:07".
    const int seconds = int(std::floor(elapsed_));
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void VoiceRecordingLevels::setElapsed(double elapsed)
{
    if (elapsed == elapsed_) return;
    elapsed_ = elapsed;
    Q_EMIT elapsedChanged();
}

void VoiceRecordingLevels::append(double level)
{
    samples_.append(level);
    if (samples_.size() > kept) samples_.remove(0, samples_.size() - kept);
    Q_EMIT samplesChanged();
}

void VoiceRecordingLevels::clear()
{
    setElapsed(0);
    if (samples_.isEmpty()) return;
    samples_.clear();
    Q_EMIT samplesChanged();
}

VoiceRecorder::VoiceRecorder(AudioCapture& capture, parlume::ContinuousClock& clock, QObject* parent)
    : QObject(parent), capture_(capture), clock_(clock), levels_(new VoiceRecordingLevels(this))
{}

VoiceRecorder::~VoiceRecorder()
{
    // The coroutines run detached, and their tokens combine this one, so it cancels them whatever
    // they wait for.
    lifetime_.cancel();
    if (preparation_) preparation_->cancel();
    if (meter_) meter_->cancel();
    if (recorder_) recorder_->stop();
}

std::optional<QString> VoiceRecorder::path() const
{
    if (!file_) return std::nullopt;
    return file_->path();
}

double VoiceRecorder::level(double averagePower)
{
    // clamp would let a NaN through. Otherwise -15 dB gives about 0.32, and a power above 0 dB
    // gives 1.
    if (std::isnan(averagePower)) return 0;
    return std::clamp(std::pow(10.0, averagePower / 30.0), 0.0, 1.0);
}

void VoiceRecorder::setFlags(bool active, bool recording, bool hasAudio, bool handsFree)
{
    // The four flags change together and signal once, so a listener never sees half a change.
    if (active == active_ && recording == recording_ && hasAudio == hasAudio_ && handsFree == handsFree_) return;
    active_ = active;
    recording_ = recording;
    hasAudio_ = hasAudio;
    handsFree_ = handsFree;
    Q_EMIT stateChanged();
}

double VoiceRecorder::secondsSincePress() const
{
    if (!gesture_.pressedAt) return 0;
    return duration<double>(clock_.now() - *gesture_.pressedAt).count();
}

void VoiceRecorder::press()
{
    if (gesture_.pressedAt) return;
    // The stop tap records no press time, so the release that follows finds no press to judge and
    // leaves the take paused.
    if (gesture_.mode == VoiceCaptureGesture::Mode::handsFree)
        gesture_ = {std::nullopt, VoiceCaptureGesture::Mode::paused};
    else
        gesture_ = {clock_.now(), VoiceCaptureGesture::Mode::held};
    pressBegan();
}

void VoiceRecorder::toggle()
{
    // Any mode but paused becomes paused, a held press included, and its press time is dropped.
    gesture_ = {std::nullopt, gesture_.mode == VoiceCaptureGesture::Mode::paused ? VoiceCaptureGesture::Mode::handsFree
                                                                                 : VoiceCaptureGesture::Mode::paused};
    pressBegan();
}

bool VoiceRecorder::release(double x, double y)
{
    if (shouldSendOnRelease(x, y)) return true;
    pressEnded(false);
    return false;
}

void VoiceRecorder::pressBegan(std::function<void()> prepare, std::function<void(std::exception_ptr)> failure)
{
    setFlags(active_, recording_, hasAudio_, gesture_.mode == VoiceCaptureGesture::Mode::handsFree);
    if (gesture_.mode == VoiceCaptureGesture::Mode::paused) {
        pause();
        return;
    }
    if (active_) {
        resume();
        return;
    }
    // One preparation serves all presses made while it runs: it follows the gesture as it stands
    // at its end.
    if (preparation_) return;
    if (prepare) prepare();
    preparation_ = std::make_unique<parlume::CancellationSource>();
    // reset cancels through the second token, the destructor through the first.
    parlume::detach(this->prepare(std::move(failure),
                                  parlume::CancellationToken::combined(lifetime_.token(), preparation_->token())));
}

QCoro::Task<void> VoiceRecorder::prepare(std::function<void(std::exception_ptr)> failure,
                                         parlume::CancellationToken token)
{
    std::exception_ptr error;
    try {
        // Each coroutine is named before it is awaited (GCC 12 loses the temporaries of an
        // awaited expression).
        QCoro::Task<void> preparing = prepareRecording(token);
        QCoro::Task<void> guarded = parlume::guarded(token, std::move(preparing));
        co_await std::move(guarded);
    } catch (const parlume::CancelledError&) {
        // A reset while the grant was asked for: nothing to report, nothing more to reset.
        co_return;
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        // Comes before the signal and the callback, so both find the recorder idle and ready for
        // another press.
        reset();
        try {
            std::rethrow_exception(error);
        } catch (const MicrophoneRefused& refused) {
            Q_EMIT failed(refused.description());
        } catch (const SoundDeviceMissing& missing) {
            Q_EMIT failed(missing.description());
        } catch (const std::exception& other) {
            Q_EMIT failed(QString::fromUtf8(other.what()));
        }
        if (failure) failure(error);
        co_return;
    }
    preparation_.reset();
    // Still held, or tapped for hands-free: the recording starts.
    if (gesture_.mode != VoiceCaptureGesture::Mode::paused) resume();
}

QCoro::Task<void> VoiceRecorder::prepareRecording(parlume::CancellationToken cancellation)
{
    if (active_) co_return;
    QCoro::Task<void> asking = capture_.authorize();
    co_await std::move(asking);
    // A reset may have come during the wait, so the token is checked after each one, before
    // members are touched.
    cancellation.throwIfCancelled();
    auto file = std::make_unique<parlume::PrivateAttachmentFile>(
        QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".m4a"));
    // Owner-only from its first byte; the capture writes over it.
    file->createFile();
    // Opening the device may take a while (the first one loads the media library): the press
    // and its release are not held up meanwhile.
    QCoro::Task<std::shared_ptr<AudioRecording>> opening = runOffThread(
        [&capture = capture_, path = file->path()] { return std::shared_ptr<AudioRecording>(capture.open(path)); });
    std::shared_ptr<AudioRecording> recorder = co_await std::move(opening);
    cancellation.throwIfCancelled();
    // Members are set only past the last check; a cancelled preparation drops its local recorder
    // and file and leaves no half-made take.
    recorder_ = std::move(recorder);
    file_ = std::move(file);
    // Nothing waits for the warm-up; it reports nothing.
    VoiceTranscriber& transcriber = transcriber_ ? *transcriber_ : VoiceTranscriber::shared();
    parlume::detach(transcriber.warmUpAssetsIfNeeded());
    reachedLimit_ = false;
    levels_->clear();
    // Active but not yet recording; handsFree_ is passed on because a tap may have set it during
    // the wait.
    setFlags(true, false, false, handsFree_);
}

void VoiceRecorder::resume()
{
    if (!active_ || recording_ || reachedLimit_ || !recorder_ || recorder_->currentTime() >= limitSeconds) return;
    // Asks for the time left: 180 s after 120 s, but 0.1 s rather than 0.05 s after 299.95 s. When
    // the recorder refuses, the take stays paused.
    if (!recorder_->record(std::max(limitSeconds - recorder_->currentTime(), shortestRequest))) return;
    setFlags(active_, true, hasAudio_, handsFree_);
    // Each stretch of recording has its own source, so a pause ends just the meter of that
    // stretch.
    meter_ = std::make_unique<parlume::CancellationSource>();
    parlume::detach(meter(parlume::CancellationToken::combined(lifetime_.token(), meter_->token())));
}

QCoro::Task<void> VoiceRecorder::meter(parlume::CancellationToken token)
{
    while (!token.isCancelled() && recorder_) {
        if (!recorder_->isRecording()) {
            // The recorder stopped by itself: the take is full.
            gesture_ = {};
            // With the gesture cleared, a button still held has no press left: its release cannot
            // send and changes nothing. The limit flag keeps resume from starting again until a
            // reset or a new take.
            reachedLimit_ = true;
            meter_.reset();
            setFlags(active_, false, hasAudio_, false);
            co_return;
        }
        // The shown time never runs backwards, even if the recorder reports an earlier one.
        levels_->setElapsed(std::max(levels_->elapsed(), recorder_->currentTime()));
        levels_->append(level(recorder_->averagePower()));
        setFlags(active_, recording_, levels_->elapsed() > 0, handsFree_);
        QCoro::Task<bool> sleeping = clock_.trySleep(meterPeriod, token);
        const bool slept = co_await std::move(sleeping);
        if (!slept) co_return;
    }
}

void VoiceRecorder::pause()
{
    // Makes a second pause harmless, with no second gap in the levels.
    if (!active_ || !recording_) return;
    recorder_->pause();
    if (meter_) meter_->cancel();
    meter_.reset();
    levels_->setElapsed(std::max(levels_->elapsed(), recorder_->currentTime()));
    // The pause shows as a gap.
    levels_->append(0);
    setFlags(active_, false, levels_->elapsed() > 0, handsFree_);
}

void VoiceRecorder::pressEnded(bool cancelled)
{
    if (gesture_.pressedAt) {
        // A release after 200 ms is a tap, one after exactly 260 ms is not; a cancelled press
        // never is, however short.
        const bool tap = !cancelled && clock_.now() - *gesture_.pressedAt < tapThreshold;
        gesture_ = {std::nullopt, tap ? VoiceCaptureGesture::Mode::handsFree : VoiceCaptureGesture::Mode::paused};
    }
    setFlags(active_, recording_, hasAudio_, gesture_.mode == VoiceCaptureGesture::Mode::handsFree);
    if (gesture_.mode == VoiceCaptureGesture::Mode::paused) pause();
}

bool VoiceRecorder::shouldSendOnRelease(double x, double y) const
{
    // y grows downwards, so up is negative. (40, -70) sends, as 70 reaches both 62 and 1.3 × 40 =
    // 52; (60, -70) does not, as 1.3 × 60 = 78.
    return hasAudio_ && gesture_.mode == VoiceCaptureGesture::Mode::held && gesture_.pressedAt &&
           clock_.now() - *gesture_.pressedAt >= tapThreshold && y <= -slideDistance &&
           -y >= slideSteepness * std::abs(x);
}

DraftAttachment VoiceRecorder::makeVoiceDraft()
{
    // Also brings hasAudio_ up to date from the recorder's time, so it must precede the check.
    // Without audio the take is left in place.
    pause();
    if (!hasAudio_ || !file_) throw parlume::MessagingError(parlume::MessagingError::Case::invalidFile);
    recorder_->stop();
    QFile take(file_->path());
    if (!take.open(QIODevice::ReadOnly)) {
        // Built before the reset, which drops the file whose path it names.
        const auto error = std::filesystem::filesystem_error(
            "open", file_->path().toStdString(), std::make_error_code(std::errc::no_such_file_or_directory));
        reset();
        throw error;
    }
    DraftAttachment draft;
    draft.name = draftName;
    draft.kind = parlume::MessageFile::Kind::voice;
    // The whole take is read into memory, since the reset below deletes the file.
    draft.data = take.readAll();
    take.close();
    reset();
    return draft;
}

void VoiceRecorder::reset()
{
    if (preparation_) preparation_->cancel();
    preparation_.reset();
    gesture_ = {};
    reachedLimit_ = false;
    if (meter_) meter_->cancel();
    meter_.reset();
    levels_->clear();
    if (recorder_) recorder_->stop();
    recorder_.reset();
    // The private folder goes with the file in it.
    file_.reset();
    // Signals last, when the gesture, recorder and file are already cleared.
    setFlags(false, false, false, false);
}

} // namespace zelvo

#include "moc_VoiceRecorder.cpp"
