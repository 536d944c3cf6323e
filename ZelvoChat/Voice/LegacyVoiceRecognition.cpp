/*
 * Turns a callback-based recognizer into one awaitable result. transcribe checks availability and
 * permission, starts the task, the timeout and the cancellation hook, then waits on continuation_.
 * Every ending goes through finish, which takes the continuation out so that only the first one
 * counts. The callbacks, the timeout and the hook hold the recognition weakly, while the waiting
 * coroutine holds it strongly.
 */
#include "ZelvoChat/Voice/LegacyVoiceRecognition.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Errors/VoiceTranscriptionError.h"
#include "ZelvoChat/Voice/VoiceTranscriber.h"

namespace zelvo {

using parlume::VoiceTranscriptionError;

LegacyVoiceRecognition::~LegacyVoiceRecognition()
{
    if (timeout_) timeout_->cancel();
    if (task_) task_->cancel();
}

QCoro::Task<parlume::VoiceTranscript> LegacyVoiceRecognition::transcribe(std::shared_ptr<SpeechRecognizer> recognizer,
                                                                         VoiceAudio audio, bool requestAuthorization,
                                                                         parlume::CancellationToken token)
{
    // The frame keeps the recognition alive until it ends.
    const std::shared_ptr<LegacyVoiceRecognition> self = shared_from_this();
    if (!recognizer || !recognizer->supportsOnDeviceRecognition())
        throw VoiceTranscriptionError(VoiceTranscriptionError::Case::unavailable);
    SpeechAuthorization status = recognizer->authorizationStatus();
    if (status == SpeechAuthorization::notDetermined && requestAuthorization) {
        QCoro::Task<SpeechAuthorization> asking = recognizer->requestAuthorization();
        status = co_await std::move(asking);
    }
    // Any other status ends as denied, including notDetermined when asking was not allowed.
    if (status != SpeechAuthorization::authorized) throw VoiceTranscriptionError(VoiceTranscriptionError::Case::denied);
    // The caller may have cancelled while the permission question was open; nothing has been
    // started yet.
    token.throwIfCancelled();

    parlume::Completion<parlume::VoiceTranscript> continuation;
    // Set before the task, the timeout and the hook exist: each of them ends in finish, which
    // drops an ending that finds no continuation.
    continuation_ = continuation;
    const std::weak_ptr<LegacyVoiceRecognition> weak = self;
    task_ = recognizer->recognitionTask(
        std::move(audio), [weak](std::optional<SpeechRecognitionResult> result, std::exception_ptr error) {
            handleResult(weak, std::move(result), error);
        });
    timeout_ = std::make_unique<parlume::CancellationSource>();
    parlume::detach(timeOut(timeout_->token()));
    const auto registration = token.onCancel([weak] {
        if (const auto recognition = weak.lock()) recognition->cancel();
    });
    parlume::VoiceTranscript transcript = co_await continuation;
    co_return transcript;
}

void LegacyVoiceRecognition::handleResult(std::weak_ptr<LegacyVoiceRecognition> recognition,
                                          std::optional<SpeechRecognitionResult> result, std::exception_ptr error)
{
    std::optional<parlume::VoiceTranscript> transcript;
    // A partial result makes no transcript, and without an error the queued call then does
    // nothing. A final result wins over an error that comes with it.
    if (result && result->isFinal) transcript = parlume::VoiceTranscript::make(result->text, result->segments);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [recognition = std::move(recognition), transcript = std::move(transcript), error] {
            const auto self = recognition.lock();
            if (!self) return;
            if (transcript)
                self->finish(transcript, nullptr);
            else if (error)
                self->finish(std::nullopt, error);
        },
        Qt::QueuedConnection);
}

void LegacyVoiceRecognition::finish(std::optional<parlume::VoiceTranscript> transcript, std::exception_ptr failure)
{
    // Empty once an ending was taken, so a timeout after a final result stops here.
    if (!continuation_) return;
    // Taken out before the cancels below, so an ending they set off finds nothing to settle twice.
    parlume::Completion<parlume::VoiceTranscript> continuation = *std::exchange(continuation_, std::nullopt);
    if (timeout_) std::exchange(timeout_, nullptr)->cancel();
    if (task_) std::exchange(task_, nullptr)->cancel();
    if (transcript)
        continuation.resolve(std::move(*transcript));
    else
        continuation.fail(failure);
}

void LegacyVoiceRecognition::cancel()
{
    const std::weak_ptr<LegacyVoiceRecognition> weak = weak_from_this();
    // Queued, as the token may be cancelled on another thread and finish changes members without a
    // lock.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak] {
            if (const auto self = weak.lock())
                self->finish(std::nullopt, std::make_exception_ptr(parlume::CancelledError()));
        },
        Qt::QueuedConnection);
}

QCoro::Task<void> LegacyVoiceRecognition::timeOut(parlume::CancellationToken token)
{
    // The wait must not keep the recognition alive, so only locals are used after it and the
    // pointer is locked again.
    const std::weak_ptr<LegacyVoiceRecognition> weak = weak_from_this();
    parlume::ContinuousClock& clock = clock_;
    const bool came = co_await clock.trySleep(VoiceTranscriber::recognitionTimeout, token);
    // The sleep was cut short by finish or the destructor, so there is no timeout to report.
    if (!came) co_return;
    if (const auto self = weak.lock())
        self->finish(std::nullopt,
                     std::make_exception_ptr(VoiceTranscriptionError(VoiceTranscriptionError::Case::timeout)));
}

} // namespace zelvo
