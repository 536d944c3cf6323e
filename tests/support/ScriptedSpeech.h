#pragma once

// Doubles of the speech recognition and of the clip players: a recognizer whose results the test
// hands in (on any thread it likes), a decoder that gives 12 s of audio (or the limit) for any
// bytes but "not audio", and players that only move when told.

#include "ParlumeCore/Errors/VoiceTranscriptionError.h"
#include "ZelvoChat/Platform/AudioClipPlayer.h"
#include "ZelvoChat/Platform/SpeechRecognition.h"

#include <memory>
#include <optional>
#include <vector>

namespace parlume::testing {

class ScriptedRecognizer : public zelvo::SpeechRecognizer {
public:
    struct Task : zelvo::SpeechRecognitionTask {
        explicit Task(int& cancels) : cancels(cancels) {}
        void cancel() override { ++cancels; }
        int& cancels;
    };

    bool supportsOnDeviceRecognition() const override { return onDevice; }
    zelvo::SpeechAuthorization authorizationStatus() const override { return status; }
    QCoro::Task<zelvo::SpeechAuthorization> requestAuthorization() override
    {
        ++asked;
        status = answer;
        co_return answer;
    }
    std::unique_ptr<zelvo::SpeechRecognitionTask> recognitionTask(zelvo::VoiceAudio audio, Handler handler) override
    {
        heard.push_back(std::move(audio));
        handlers.push_back(std::move(handler));
        return std::make_unique<Task>(cancels);
    }

    // The last recognition's final result, or its error.
    void finalResult(const QString& text, std::vector<VoiceTranscript::Segment> segments = {}, std::size_t index = 0)
    {
        handlers.at(index)(zelvo::SpeechRecognitionResult{true, text, std::move(segments)}, nullptr);
    }
    void error(std::exception_ptr failure, std::size_t index = 0) { handlers.at(index)(std::nullopt, failure); }

    bool onDevice = true;
    zelvo::SpeechAuthorization status = zelvo::SpeechAuthorization::authorized;
    zelvo::SpeechAuthorization answer = zelvo::SpeechAuthorization::authorized;
    int asked = 0;
    int cancels = 0;
    std::vector<zelvo::VoiceAudio> heard;
    std::vector<Handler> handlers;
};

class ScriptedRecognition : public zelvo::SpeechRecognition {
public:
    bool offersAnalyzer() const override { return analyzer; }
    QCoro::Task<std::vector<zelvo::SpeechAnalyzerResult>> analyze(QByteArray, std::optional<int> limit,
                                                                  CancellationToken) override
    {
        analyses.push_back(limit);
        if (!analysis) throw VoiceTranscriptionError(VoiceTranscriptionError::Case::unavailable);
        co_return *analysis;
    }
    std::shared_ptr<zelvo::SpeechRecognizer> recognizer(const QString& locale) override
    {
        locales.push_back(locale);
        return recognizerPresent ? speech : nullptr;
    }
    QCoro::Task<zelvo::VoiceAudio> decode(QByteArray bytes, std::optional<int> limit, CancellationToken token) override
    {
        decodes.push_back(limit);
        token.throwIfCancelled();
        if (bytes == "not audio") throw VoiceTranscriptionError(VoiceTranscriptionError::Case::invalidAudio);
        zelvo::VoiceAudio audio;
        audio.chunks.push_back(std::vector<float>(std::size_t(16000 * std::min(limit.value_or(12), 12)), 0.f));
        co_return audio;
    }

    std::shared_ptr<ScriptedRecognizer> speech = std::make_shared<ScriptedRecognizer>();
    bool recognizerPresent = true;
    bool analyzer = false;
    std::optional<std::vector<zelvo::SpeechAnalyzerResult>> analysis;
    std::vector<std::optional<int>> analyses;
    std::vector<std::optional<int>> decodes;
    std::vector<QString> locales;
};

// Players of clips of a given length, whose time moves only when the test says.
class ManualClipPlayers : public zelvo::AudioClipPlayers {
public:
    struct Player : zelvo::AudioClipPlayer {
        explicit Player(ManualClipPlayers& owner) : owner(owner) {}
        ~Player() override
        {
            ++owner.closed;
            if (owner.last == this) owner.last = nullptr;
        }
        double duration() const override { return owner.duration; }
        double currentTime() const override { return time; }
        void setCurrentTime(double seconds) override { time = seconds; }
        bool play() override
        {
            ++owner.starts;
            playing = owner.starts_;
            return owner.starts_;
        }
        void pause() override { playing = false; }
        bool isPlaying() const override { return playing && time < owner.duration; }
        ManualClipPlayers& owner;
        double time = 0;
        bool playing = false;
    };

    QCoro::Task<std::unique_ptr<zelvo::AudioClipPlayer>> open(QByteArray bytes, CancellationToken) override
    {
        ++opened;
        if (bytes == "not audio") throw VoiceTranscriptionError(VoiceTranscriptionError::Case::invalidAudio);
        auto player = std::make_unique<Player>(*this);
        last = player.get();
        co_return player;
    }

    double duration = 10;
    bool starts_ = true;
    int starts = 0;
    int opened = 0;
    int closed = 0;
    // The newest player while it is open.
    Player* last = nullptr;
};

} // namespace parlume::testing
