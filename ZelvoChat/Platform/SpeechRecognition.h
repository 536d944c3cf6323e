#pragma once

// Speech recognition on this device, as the voice transcriber sees it. Two paths: a newer analyzer
// (a platform may offer it; Linux does not) and an older recognizer fed with decoded audio, whose
// results come through a callback on any thread. Nothing leaves the machine.

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Messages/VoiceTranscript.h"
#include "ZelvoChat/Platform/VoiceAudio.h"

namespace zelvo {

// One result of a recognition: its text and timed segments (UTF-16 ranges of the text).
struct SpeechRecognitionResult {
    bool isFinal = false;
    QString text;
    std::vector<parlume::VoiceTranscript::Segment> segments;
};

// One result of the newer analyzer: runs of text, each perhaps with the time it starts at.
struct SpeechAnalyzerRun {
    QString text;
    std::optional<double> start;
};
using SpeechAnalyzerResult = std::vector<SpeechAnalyzerRun>;

enum class SpeechAuthorization {
    notDetermined,
    denied,
    restricted,
    authorized,
};

class SpeechRecognitionTask {
public:
    virtual ~SpeechRecognitionTask() = default;
    // Stops the recognition; no result need follow.
    virtual void cancel() = 0;
};

class SpeechRecognizer {
public:
    // Called with a result, or with an error, perhaps several times and on any thread.
    using Handler = std::function<void(std::optional<SpeechRecognitionResult>, std::exception_ptr)>;

    virtual ~SpeechRecognizer() = default;
    virtual bool supportsOnDeviceRecognition() const = 0;
    virtual SpeechAuthorization authorizationStatus() const = 0;
    virtual QCoro::Task<SpeechAuthorization> requestAuthorization() = 0;
    // Starts recognising the whole of `audio` (16 kHz); results go to `handler`.
    virtual std::unique_ptr<SpeechRecognitionTask> recognitionTask(VoiceAudio audio, Handler handler) = 0;
};

class SpeechRecognition {
public:
    virtual ~SpeechRecognition() = default;
    // The newer analyzer can run here.
    virtual bool offersAnalyzer() const { return false; }
    // The newer analyzer's results for the audio, in order; throws VoiceTranscriptionError
    // unavailable where it is not offered.
    virtual QCoro::Task<std::vector<SpeechAnalyzerResult>> analyze(QByteArray bytes, std::optional<int> limit,
                                                                   parlume::CancellationToken token);
    // The older recognizer for `locale` ("fr-FR"), or none where this machine has none.
    virtual std::shared_ptr<SpeechRecognizer> recognizer(const QString& locale) = 0;
    // The audio as the older recognizer takes it: 16 kHz mono float; throws
    // VoiceTranscriptionError invalidAudio, CancelledError.
    virtual QCoro::Task<VoiceAudio> decode(QByteArray bytes, std::optional<int> limit,
                                           parlume::CancellationToken token) = 0;
};

} // namespace zelvo
