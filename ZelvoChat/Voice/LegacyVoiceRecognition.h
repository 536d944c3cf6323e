#pragma once

// One recognition by the older recognizer, on the GUI thread: the audio goes in whole, and the
// first of a final result, an error of the recognizer, the 120-second timeout or the caller's
// cancellation ends it; whatever comes after is ignored. The recognizer's callbacks may come on
// any thread: they reach the GUI thread through its event loop and hold the recognition weakly,
// so one that ended is not kept alive by them.

#include <QPointer>

#include <exception>
#include <memory>
#include <optional>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/Completion.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Messages/VoiceTranscript.h"
#include "ZelvoChat/Platform/SpeechRecognition.h"

namespace zelvo {

class LegacyVoiceRecognition : public std::enable_shared_from_this<LegacyVoiceRecognition> {
public:
    explicit LegacyVoiceRecognition(parlume::ContinuousClock& clock) : clock_(clock) {}
    ~LegacyVoiceRecognition();

    // Recognises `audio` with `recognizer` (none: unavailable), asking the user for permission
    // only when `requestAuthorization`. Throws VoiceTranscriptionError unavailable, denied or
    // timeout, CancelledError, or the recognizer's error.
    QCoro::Task<parlume::VoiceTranscript> transcribe(std::shared_ptr<SpeechRecognizer> recognizer, VoiceAudio audio,
                                                     bool requestAuthorization, parlume::CancellationToken token);
    // A callback of the recognizer, on any thread.
    static void handleResult(std::weak_ptr<LegacyVoiceRecognition> recognition,
                             std::optional<SpeechRecognitionResult> result, std::exception_ptr error);

private:
    void finish(std::optional<parlume::VoiceTranscript> transcript, std::exception_ptr failure);
    void cancel();
    QCoro::Task<void> timeOut(parlume::CancellationToken token);

    parlume::ContinuousClock& clock_;
    std::unique_ptr<SpeechRecognitionTask> task_;
    std::optional<parlume::Completion<parlume::VoiceTranscript>> continuation_;
    std::unique_ptr<parlume::CancellationSource> timeout_;
};

} // namespace zelvo
