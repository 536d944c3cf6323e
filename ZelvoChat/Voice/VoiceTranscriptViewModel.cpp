/*
 * Runs one voice message's lookup, transcription, playback and expiry as detached coroutines on
 * shared members. Becoming visible starts appear() and expireAt(); hiding, a new message or the
 * expiry goes through teardown(). Playback and transcription both get their bytes from
 * loadAudio(), which keeps one shared download in pendingData_. A non-null job_ or playJob_
 * doubles as the flag that such work is running. A coroutine may resume after the view moved on or
 * the object is gone, so the code copies what it needs before a co_await and checks a token before
 * it touches members again.
 */
#include "ZelvoChat/Voice/VoiceTranscriptViewModel.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ParlumeCore/Errors/VoiceTranscriptionError.h"
#include "ZelvoChat/Build/Logging.h"
#include "ZelvoChat/Platform/linux/QtAudioClipPlayers.h"
#include "ZelvoChat/Voice/VoiceTranscriber.h"
#include "ZelvoChat/Voice/VoiceTranscriptCache.h"

namespace zelvo {

using parlume::VoiceTranscript;

namespace {

// A failure's own text for the user.
QString describe(std::exception_ptr failure)
{
    // An exception_ptr can be told apart by type only by rethrowing it. The two application errors
    // come before std::exception so that their description() is used rather than what().
    try {
        std::rethrow_exception(failure);
    } catch (const parlume::VoiceTranscriptionError& error) {
        return error.description();
    } catch (const parlume::MessagingError& error) {
        return error.description();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        // Something thrown that is no std::exception has no text of its own, so the invalid audio
        // text stands in.
        return parlume::VoiceTranscriptionError::text(parlume::VoiceTranscriptionError::Case::invalidAudio);
    }
}

} // namespace

VoiceTranscriptViewModel::VoiceTranscriptViewModel(Environment environment, QObject* parent)
    : QObject(parent), environment_(std::move(environment))
{
    // Defaults are filled in first: the playback below dereferences players and clock, and the
    // other methods use these pointers without a null check.
    if (!environment_.transcriber) environment_.transcriber = &VoiceTranscriber::shared();
    if (!environment_.cache) environment_.cache = &VoiceTranscriptCache::shared();
    if (!environment_.players) environment_.players = &QtAudioClipPlayers::system();
    if (!environment_.settings) environment_.settings = &parlume::SettingsStore::standard();
    if (!environment_.clock) environment_.clock = &parlume::ContinuousClock::system();
    if (!environment_.currentDate) environment_.currentDate = [] { return QDateTime::currentDateTimeUtc(); };
    playback_ = new VoicePlayback(*environment_.players, *environment_.clock, this);
    // showsPlaybackError is notified through this object's changed(), so the playback's own
    // changes have to be passed on.
    connect(playback_, &VoicePlayback::changed, this, [this] { Q_EMIT changed(); });
    layout_ = new VoiceBubbleLayout(*this, this);
    connect(this, &VoiceTranscriptViewModel::changed, layout_, &VoiceBubbleLayout::changed);
    connect(environment_.settings, &parlume::SettingsStore::changed, this, &VoiceTranscriptViewModel::settingChanged);
}

VoiceTranscriptViewModel::~VoiceTranscriptViewModel()
{
    lifetime_.cancel();
    // The shared download is started without a token from lifetime_, so it needs its own cancel.
    pendingData_.cancel();
}

bool VoiceTranscriptViewModel::automatic() const
{
    return environment_.settings->value(VoiceTranscriber::settingKey, true);
}

bool VoiceTranscriptViewModel::expired() const
{
    // The bound is inclusive: with an expiry of 12:00:00 the message is expired at 12:00:00 sharp.
    // Without an expiry it never is.
    return input_.expiresAt && *input_.expiresAt <= environment_.currentDate();
}

QList<VoiceTimedSegment> VoiceTranscriptViewModel::transcriptSegments() const
{
    return transcript_ ? VoiceTimedSegment::of(transcript_->checkedSegments()) : QList<VoiceTimedSegment>();
}

VoiceTranscriptViewModel::Status VoiceTranscriptViewModel::status() const
{
    // A running job is tested first, so a retry shows as running and not as the failure before it.
    if (job_) return Status::running;
    if (error_) return Status::failed;
    return Status::idle;
}

QString VoiceTranscriptViewModel::statusText() const
{
    switch (status()) {
    case Status::running:
        return transcribingLabel;
    case Status::failed:
        return errorText();
    case Status::idle:
        break;
    }
    return {};
}

void VoiceTranscriptViewModel::setInput(Input input)
{
    if (input == input_) return;
    // Both comparisons must be made before input_ is overwritten below.
    const bool anotherMessage = input.id != input_.id || input.file != input_.file;
    const bool anotherExpiry = input.expiresAt != input_.expiresAt;
    input_ = std::move(input);
    // While hidden the input is just kept; setVisible(true) later starts the tasks with it.
    if (!visible_) return;
    if (anotherMessage) {
        // The old message's audio and transcript go before appear() looks up the new one, which it
        // does from the input_ already set above.
        teardown();
        restartTasks();
    } else if (anotherExpiry) {
        // The message is the same, so audio and transcript stay and the timer alone restarts. If
        // the expiry moves from 10:00 to 11:00, the wait for 10:00 is cancelled and one for 11:00
        // begins. The exchange empties the member before cancel() runs, so code called from the
        // cancellation finds no source here.
        if (expiry_) std::exchange(expiry_, nullptr)->cancel();
        expiry_ = std::make_unique<parlume::CancellationSource>(lifetime_.token());
        parlume::detach(expireAt(expiry_->token()));
    }
}

void VoiceTranscriptViewModel::setVisible(bool visible)
{
    if (visible_ == visible) return;
    visible_ = visible;
    if (visible)
        restartTasks();
    else
        teardown();
    Q_EMIT visibleChanged();
}

void VoiceTranscriptViewModel::restartTasks()
{
    if (appear_) std::exchange(appear_, nullptr)->cancel();
    if (expiry_) std::exchange(expiry_, nullptr)->cancel();
    // Both sources are in place before either coroutine is called, because a QCoro task runs at
    // once up to its first suspension.
    appear_ = std::make_unique<parlume::CancellationSource>(lifetime_.token());
    expiry_ = std::make_unique<parlume::CancellationSource>(lifetime_.token());
    parlume::detach(appear(appear_->token()));
    parlume::detach(expireAt(expiry_->token()));
}

void VoiceTranscriptViewModel::setTranscript(std::optional<VoiceTranscript> transcript)
{
    if (transcript == transcript_) return;
    transcript_ = std::move(transcript);
    Q_EMIT changed();
}

QCoro::Task<void> VoiceTranscriptViewModel::correct(QString text)
{
    // The view may be given another message during the save. The copy names the message that was
    // corrected, and the result is shown only if input_ still equals it.
    const Input input = input_;
    QCoro::Task<VoiceTranscript> correcting =
        environment_.cache->correct(std::move(text), input.id, input.file, input.expiresAt);
    const parlume::CancellationToken alive = lifetime_.token();
    // The line after the co_await reads members without a check of its own, so it relies on
    // guarded() not returning normally once lifetime_ is cancelled.
    QCoro::Task<VoiceTranscript> guardedRun = parlume::guarded(alive, std::move(correcting));
    VoiceTranscript corrected = co_await std::move(guardedRun);
    if (input_ == input) setTranscript(std::move(corrected));
}

QCoro::Task<void> VoiceTranscriptViewModel::correct(QPointer<VoiceTranscriptViewModel> voice, QString text)
{
    if (!voice) throw parlume::VoiceTranscriptionError(parlume::VoiceTranscriptionError::Case::expired);
    QCoro::Task<void> correcting = voice->correct(std::move(text));
    co_await std::move(correcting);
}

QCoro::Task<void> VoiceTranscriptViewModel::appear(parlume::CancellationToken token)
{
    QCoro::Task<std::optional<VoiceTranscript>> lookingUp =
        environment_.cache->transcript(input_.id, input_.file, input_.expiresAt);
    std::optional<VoiceTranscript> cached = co_await std::move(lookingUp);
    // Gone from the screen meanwhile: nothing starts for a view that is no more.
    if (token.isCancelled()) co_return;
    if (cached)
        setTranscript(std::move(cached));
    else if (automatic())
        startTranscription();
    // The audio is loaded for the player whatever the lookup gave, even with automatic
    // transcription off. A transcription started above joins the same download.
    QByteArray bytes;
    try {
        QCoro::Task<QByteArray> loading = loadAudio(token);
        bytes = co_await std::move(loading);
    } catch (const parlume::CancelledError&) {
        co_return;
    } catch (...) {
        // A load failure here is logged and not shown; a transcription that meets the same failure
        // reports it through error_.
        qCWarning(lcVoice) << "A voice message's audio could not be loaded:"
                           << failureSummary(std::current_exception());
        co_return;
    }
    if (token.isCancelled()) co_return;
    QCoro::Task<void> preparing = playback_->preparePlayer(std::move(bytes), token);
    co_await std::move(preparing);
}

void VoiceTranscriptViewModel::startTranscription()
{
    // A second click, a transcript already shown or an expired message makes this a no-op, so
    // callers need not check first.
    if (job_ || transcript_ || expired()) return;
    error_.reset();
    // job_ is set before the coroutine is called, since the coroutine clears it at its end and
    // could get there without suspending.
    job_ = std::make_unique<parlume::CancellationSource>(lifetime_.token());
    Q_EMIT changed();
    parlume::detach(transcriptionJob(job_->token()));
}

void VoiceTranscriptViewModel::cancelTranscription()
{
    if (!job_) return;
    // job_ is emptied at once rather than when the coroutine ends, so a new transcription can
    // start while the old one is still unwinding.
    std::exchange(job_, nullptr)->cancel();
    Q_EMIT changed();
}

QCoro::Task<void> VoiceTranscriptViewModel::transcriptionJob(parlume::CancellationToken token)
{
    const Input input = input_;
    std::exception_ptr failure;
    try {
        // The cache is asked again even after appear(), because the button and the setting also
        // lead here without a lookup of their own.
        QCoro::Task<std::optional<VoiceTranscript>> lookingUp =
            environment_.cache->transcript(input.id, input.file, input.expiresAt);
        std::optional<VoiceTranscript> cached = co_await std::move(lookingUp);
        token.throwIfCancelled();
        if (cached) {
            setTranscript(std::move(cached));
        } else {
            VoiceTranscriptCache& cache = *environment_.cache;
            // The account is noted before the long waits. If the user switches from account A to B
            // during the download, the comparison below fails and the text is not shown under B.
            const VoiceTranscriptCache::Account snapshot = cache.account();
            QCoro::Task<QByteArray> loading = loadAudio(token);
            QByteArray bytes = co_await std::move(loading);
            token.throwIfCancelled();
            QCoro::Task<VoiceTranscript> transcribing =
                environment_.transcriber->transcribe(std::move(bytes), input.expiresAt, token);
            VoiceTranscript transcript = co_await std::move(transcribing);
            token.throwIfCancelled();
            // Storing comes before showing, so a failed store ends as an error and not as a
            // transcript on screen.
            QCoro::Task<void> storing = cache.store(transcript, input.id, input.file, input.expiresAt, snapshot);
            co_await std::move(storing);
            token.throwIfCancelled();
            // Made for an account that is no longer in use: dropped without a word.
            if (cache.account() == snapshot) setTranscript(std::move(transcript));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // A cancelled run must leave error_ and job_ alone: job_ may already belong to a newer run,
    // and the object may be gone. This also drops the exception that the cancellation itself
    // raised.
    if (token.isCancelled()) co_return;
    if (failure) error_ = describe(failure);
    job_.reset();
    Q_EMIT changed();
}

QCoro::Task<QByteArray> VoiceTranscriptViewModel::loadAudio(parlume::CancellationToken token)
{
    // A download that is running or finished is reused. If playback and transcription both call
    // this in one appearance, the first starts the download and the second joins it, so downloads_
    // rises by one.
    if (!pendingData_.isValid() || pendingData_.isCancelled()) {
        const Download download = environment_.download;
        const Input input = input_;
        ++downloads_;
        pendingData_ = parlume::SharedTask<QByteArray>::start(
            [download, input](parlume::CancellationToken running) -> QCoro::Task<QByteArray> {
                if (!download) throw parlume::MessagingError(parlume::MessagingError::Case::invalidFile);
                QCoro::Task<QByteArray> downloading = download(input.file, input.id, running);
                QByteArray bytes = co_await std::move(downloading);
                co_return bytes;
            });
    }
    // teardown() may replace pendingData_ during the wait, and the object may be destroyed, so
    // both the task and the lifetime token are held locally.
    const parlume::SharedTask<QByteArray> pending = pendingData_;
    const parlume::CancellationToken alive = lifetime_.token();
    try {
        QCoro::Task<QByteArray> joining = pending.join(token);
        QByteArray bytes = co_await std::move(joining);
        co_return bytes;
    } catch (...) {
        // A failed download is tried again by the next start or transcription.
        if (!alive.isCancelled() && pendingData_.isDone() && !token.isCancelled()) pendingData_ = {};
        throw;
    }
}

void VoiceTranscriptViewModel::requestPlayback(std::optional<double> start)
{
    if (expired()) return;
    // Written before the playJob_ check: a word clicked at 12.5 s while a job runs starts no
    // second job, but the running one reads 12.5 through its callback.
    if (start) requestedStart_ = start;
    if (playJob_) return;
    // Only a request without a start pauses; a word clicked during playback goes on to a new job.
    if (!start && playback_->playing()) {
        playback_->pause();
        return;
    }
    playJob_ = std::make_unique<parlume::CancellationSource>(lifetime_.token());
    parlume::detach(playJob(playJob_->token()));
}

void VoiceTranscriptViewModel::playLink(const QString& link)
{
    if (const std::optional<double> at = VoiceTimedSegment::position(link)) requestPlayback(*at);
}

QCoro::Task<void> VoiceTranscriptViewModel::playJob(parlume::CancellationToken token)
{
    const parlume::CancellationToken alive = lifetime_.token();
    // The start is passed as a callback and not as a value, so a word clicked after this call
    // still counts.
    QCoro::Task<void> playing = playback_->play([this](parlume::CancellationToken run) { return loadAudio(run); },
                                                [this] { return requestedStart_; }, token);
    co_await std::move(playing);
    if (alive.isCancelled()) co_return;
    // With playJob_ empty the next press can pause or play again, and with requestedStart_ empty
    // it does not jump back to the last clicked word.
    playJob_.reset();
    requestedStart_.reset();
}

void VoiceTranscriptViewModel::teardown()
{
    if (job_) std::exchange(job_, nullptr)->cancel();
    if (playJob_) std::exchange(playJob_, nullptr)->cancel();
    if (appear_) std::exchange(appear_, nullptr)->cancel();
    pendingData_.cancel();
    // An empty task makes the next loadAudio() download afresh. downloads_ is not reset and so
    // counts across appearances.
    pendingData_ = {};
    requestedStart_.reset();
    playback_->reset();
    transcript_.reset();
    Q_EMIT changed();
}

QCoro::Task<void> VoiceTranscriptViewModel::expireAt(parlume::CancellationToken token)
{
    if (!input_.expiresAt) co_return;
    // The expiry is a calendar date while the clock sleeps for a duration: at 10:00 with an expiry
    // of 10:05 the wait is five minutes.
    const auto wait = parlume::ContinuousClock::durationUntil(environment_.currentDate(), *input_.expiresAt);
    const bool came = co_await environment_.clock->trySleep(wait, token);
    if (!came || token.isCancelled()) co_return;
    teardown();
}

void VoiceTranscriptViewModel::settingChanged(const QString& key)
{
    // A hidden message needs nothing, as appear() reads the setting when it is next shown.
    if (key != VoiceTranscriber::settingKey || !visible_) return;
    if (automatic())
        startTranscription();
    else
        cancelTranscription();
    Q_EMIT changed();
}

} // namespace zelvo

#include "moc_VoiceTranscriptViewModel.cpp"
