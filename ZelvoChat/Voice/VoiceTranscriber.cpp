/*
 * Turns recorded speech into text, one job at a time. A job takes the slot with acquire, keeps it
 * through a Release guard, then tries the analyzer where it is offered and the older recognizer
 * otherwise or after a failure. Whole messages are checked for expiry before and after the work;
 * excerpts are not. A voice draft races an excerpt against a deadline through one shared
 * completion, and the first answer counts.
 */
#include "ZelvoChat/Voice/VoiceTranscriber.h"

#include <memory>

#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Build/Logging.h"
#include "ZelvoChat/Platform/linux/PocketSphinxRecognition.h"
#include "ZelvoChat/Voice/LegacyVoiceRecognition.h"

namespace zelvo {

using parlume::VoiceTranscript;
using parlume::VoiceTranscriptionError;

// Fills in the system clock and the current UTC time where the caller gave none. recognition has
// no default and must be set, since the jobs use it without a check.
VoiceTranscriber::VoiceTranscriber(Environment environment) : environment_(std::move(environment))
{
    if (!environment_.clock) environment_.clock = &parlume::ContinuousClock::system();
    if (!environment_.currentDate) environment_.currentDate = [] { return QDateTime::currentDateTimeUtc(); };
}

VoiceTranscriber::~VoiceTranscriber()
{
    lifetime_.cancel();
    // The queue is swapped out before the loop, so a waiter that resumes meanwhile finds waiting_
    // empty. Its acquire throws, so it never makes a Release guard.
    for (Waiter& waiter : std::exchange(waiting_, {}))
        waiter.turn.fail(std::make_exception_ptr(parlume::CancelledError()));
}

VoiceTranscriber& VoiceTranscriber::shared()
{
    static VoiceTranscriber transcriber({.recognition = &PocketSphinxRecognition::system()});
    return transcriber;
}

parlume::SettingsStore& VoiceTranscriber::settings() const
{
    return environment_.settings ? *environment_.settings : parlume::SettingsStore::standard();
}

bool VoiceTranscriber::automaticVoiceTranscriptionEnabled() const
{
    return settings().value(settingKey, true);
}

// The comparison is strict: a message that expires at 12:00:00 is already expired at 12:00:00. One
// without an expiry stays live.
bool VoiceTranscriber::live(const std::optional<QDateTime>& expiresAt) const
{
    return !expiresAt || *expiresAt > environment_.currentDate();
}

// Returns with the slot held, at once when it is free, else when release hands it over. The caller
// must then make a Release guard; if this throws, the slot was not taken and must not be released.
QCoro::Task<void> VoiceTranscriber::acquire(parlume::CancellationToken token)
{
    token.throwIfCancelled();
    if (!active_) {
        active_ = true;
        co_return;
    }
    const QUuid id = QUuid::createUuid();
    parlume::Completion<> turn;
    waiting_.push_back({id, turn});
    // Registered once the waiter is queued, so that a cancellation finds it by id. After the turn
    // is granted the id is gone and a cancellation does nothing here, which is why transcribe
    // checks the token again once it holds the slot.
    const auto leave = token.onCancel([this, id] { cancelWaiter(id); });
    co_await turn;
}

void VoiceTranscriber::cancelWaiter(const QUuid& id)
{
    const auto found = std::find_if(waiting_.begin(), waiting_.end(), [&](const Waiter& w) { return w.id == id; });
    if (found == waiting_.end()) return;
    // The turn is copied out and its entry erased before it fails, so code resumed by the failure
    // sees a queue without this waiter, and the iterator is not used afterwards.
    parlume::Completion<> turn = found->turn;
    waiting_.erase(found);
    turn.fail(std::make_exception_ptr(parlume::CancelledError()));
}

void VoiceTranscriber::release()
{
    if (waiting_.empty()) {
        active_ = false;
        return;
    }
    // active_ stays true here, so no excerpt can slip in before the oldest waiter resumes. With A
    // running and B and C queued, A's end starts B, B's end starts C, and C's end finds the queue
    // empty and clears active_.
    parlume::Completion<> next = waiting_.front().turn;
    waiting_.pop_front();
    next.resolve();
}

QCoro::Task<VoiceTranscript> VoiceTranscriber::transcribe(QByteArray bytes, std::optional<QDateTime> expiresAt,
                                                          parlume::CancellationToken token)
{
    co_await acquire(token);
    const Release release{this};
    // The wait for the slot can outlast the message, and so can the recognition, hence the same
    // check again after it.
    if (!live(expiresAt)) throw VoiceTranscriptionError(VoiceTranscriptionError::Case::expired);
    token.throwIfCancelled();
    QCoro::Task<VoiceTranscript> running = transcribeAnyPath(std::move(bytes), std::nullopt, token);
    VoiceTranscript transcript = co_await std::move(running);
    token.throwIfCancelled();
    if (!live(expiresAt)) throw VoiceTranscriptionError(VoiceTranscriptionError::Case::expired);
    if (transcript.text.trimmed().isEmpty()) throw VoiceTranscriptionError(VoiceTranscriptionError::Case::empty);
    co_return transcript;
}

QCoro::Task<VoiceTranscript> VoiceTranscriber::transcribeExcerpt(QByteArray bytes, parlume::CancellationToken token)
{
    // Tested before acquire, which would queue the excerpt instead of refusing it.
    if (active_) throw VoiceTranscriptionError(VoiceTranscriptionError::Case::busy);
    co_await acquire(token);
    const Release release{this};
    QCoro::Task<VoiceTranscript> running = transcribeAnyPath(std::move(bytes), excerptSeconds, token);
    VoiceTranscript transcript = co_await std::move(running);
    co_return transcript;
}

QCoro::Task<VoiceTranscript> VoiceTranscriber::transcribeAnyPath(QByteArray bytes, std::optional<int> limit,
                                                                 parlume::CancellationToken token)
{
    if (environment_.recognition->offersAnalyzer()) {
        std::optional<VoiceTranscript> newer;
        try {
            // bytes is copied, not moved, because the older path needs it if this one throws. That
            // retry stands after the handler, as C++ allows no co_await inside a catch block.
            QCoro::Task<VoiceTranscript> analysing = transcribeWithAnalyzer(bytes, limit, token);
            newer = co_await std::move(analysing);
        } catch (...) {
            // Any failure of the newer path is retried on the older one, unless cancelled.
            if (token.isCancelled()) throw;
        }
        // A transcript with empty text is an answer too; only an exception leads to the older
        // path.
        if (newer) co_return std::move(*newer);
    }
    QCoro::Task<VoiceTranscript> recognising = transcribeWithLegacyRecognizer(std::move(bytes), limit, token);
    VoiceTranscript transcript = co_await std::move(recognising);
    co_return transcript;
}

QCoro::Task<VoiceTranscript> VoiceTranscriber::transcribeWithAnalyzer(QByteArray bytes, std::optional<int> limit,
                                                                      parlume::CancellationToken token)
{
    QCoro::Task<std::vector<SpeechAnalyzerResult>> analysing =
        environment_.recognition->analyze(std::move(bytes), limit, token);
    const std::vector<SpeechAnalyzerResult> results = co_await std::move(analysing);
    token.throwIfCancelled();
    co_return collectTranscript(results);
}

QCoro::Task<VoiceTranscript> VoiceTranscriber::transcribeWithLegacyRecognizer(QByteArray bytes,
                                                                              std::optional<int> limit,
                                                                              parlume::CancellationToken token)
{
    // Decoded first: bytes that are not audio fail before any recognition starts.
    QCoro::Task<VoiceAudio> decoding = environment_.recognition->decode(std::move(bytes), limit, token);
    VoiceAudio audio = co_await std::move(decoding);
    token.throwIfCancelled();
    std::shared_ptr<SpeechRecognizer> recognizer = environment_.recognition->recognizer(locale);
    const auto recognition = std::make_shared<LegacyVoiceRecognition>(*environment_.clock);
    QCoro::Task<VoiceTranscript> recognising =
        recognition->transcribe(std::move(recognizer), std::move(audio), !limit.has_value(), token);
    VoiceTranscript transcript = co_await std::move(recognising);
    co_return transcript;
}

VoiceTranscript VoiceTranscriber::collectTranscript(const std::vector<SpeechAnalyzerResult>& results)
{
    QString text;
    std::vector<VoiceTranscript::Segment> segments;
    for (const SpeechAnalyzerResult& result : results) {
        if (!text.isEmpty()) text.append(u' ');
        for (const SpeechAnalyzerRun& run : result) {
            // The position is read before the run is appended. Results {"Bon" at 0.0, "jour"
            // untimed} and {"oui" at 1.5} give "Bonjour oui" with segments (0, 3, 0.0) and (8, 3,
            // 1.5).
            if (run.start) segments.push_back({text.size(), run.text.size(), *run.start});
            text.append(run.text);
        }
    }
    return VoiceTranscript::make(text, std::move(segments));
}

QCoro::Task<void> VoiceTranscriber::warmUpAssetsIfNeeded()
{
    // Only the newer analyzer has assets to install, and no platform here offers it: the older
    // recognizer loads its model on its first recognition and keeps it.
    if (!automaticVoiceTranscriptionEnabled() || warmingAssets_ || warmedAssets_ ||
        !environment_.recognition->offersAnalyzer())
        co_return;
    warmingAssets_ = true;
    warmedAssets_ = true;
    warmingAssets_ = false;
}

namespace {

// A failure resolves first with none, so an excerpt refused because the slot is held answers the
// draft at once instead of after the whole deadline.
QCoro::Task<void> excerptInto(VoiceTranscriber& transcriber, QByteArray bytes,
                              parlume::Completion<std::optional<QString>> first, parlume::CancellationToken token)
{
    std::optional<QString> text;
    try {
        QCoro::Task<VoiceTranscript> running = transcriber.transcribeExcerpt(std::move(bytes), token);
        const VoiceTranscript transcript = co_await std::move(running);
        text = transcript.text;
    } catch (...) {
        text.reset();
    }
    first.resolve(text);
}

QCoro::Task<void> deadlineInto(parlume::ContinuousClock& clock, parlume::Completion<std::optional<QString>> first,
                               parlume::CancellationToken token)
{
    const bool came = co_await clock.trySleep(VoiceTranscriber::draftDeadline, token);
    // A cancelled sleep resolves nothing and leaves the answer to excerptInto.
    if (came) first.resolve(std::nullopt);
}

} // namespace

QCoro::Task<std::optional<QString>>
VoiceTranscriber::transcribeVoiceDraft(VoiceTranscriber& transcriber, DraftAttachment draft, QString text, bool skip)
{
    if (draft.kind != parlume::MessageFile::Kind::voice || !text.isEmpty() || skip ||
        !transcriber.automaticVoiceTranscriptionEnabled())
        co_return std::nullopt;
    QByteArray bytes;
    try {
        bytes = draft.data.toByteArray();
    } catch (...) {
        // The voice message goes without a transcript rather than not at all.
        qCWarning(lcVoice) << "A recorded voice message could not be read for its transcript:"
                           << failureSummary(std::current_exception());
        co_return std::nullopt;
    }
    parlume::Completion<std::optional<QString>> first;
    // Linked to lifetime_, so the transcriber's destruction cancels both racers.
    parlume::CancellationSource both(transcriber.lifetime_.token());
    parlume::detach(excerptInto(transcriber, std::move(bytes), first, both.token()));
    parlume::detach(deadlineInto(*transcriber.environment_.clock, first, both.token()));
    std::optional<QString> excerpt = co_await first;
    // Stops the loser, be it the sleep or a recognition that came too late. excerpt is already
    // taken, so the loser's own resolve cannot change it. A late job keeps the slot until it has
    // ended.
    both.cancel();
    co_return excerpt;
}

} // namespace zelvo
