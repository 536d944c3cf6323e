#pragma once

// The recorder behind a composer's microphone button, one per composer: presses of the button make
// one take, from the microphone's grant to the voice draft or the reset. A press shorter than
// 0.26 s is a tap: it starts (or resumes) the recording hands-free, and the next tap holds it.
// Holding records for as long as the press lasts; the release holds the recording, unless the
// pointer slid up 62 points or more (and 1.3 times as far up as sideways) after 0.26 s, which
// sends it. A take holds at most 300 s of audio and stops by itself there. While it records, the
// level of each tenth of a second joins the last 36 shown by the recording panel.
//
// The take is written into a private file (its folder 0700, the file 0600) that goes with the
// take. Everything here runs on the GUI thread; the times are read on the injected clock.

#include "ParlumeCore/Async/Cancellation.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Attachments/PrivateAttachmentFile.h"
#include "ZelvoChat/Conversation/DraftAttachment.h"
#include "ZelvoChat/Platform/AudioCapture.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace zelvo {

class VoiceTranscriber;

// The live levels of a recording, for its panel.
class VoiceRecordingLevels : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the voice recorder")
    Q_PROPERTY(double elapsed READ elapsed NOTIFY elapsedChanged)
    Q_PROPERTY(QList<double> samples READ samples NOTIFY samplesChanged)
    // The elapsed time as the panel shows it: "0:07".
    Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY elapsedChanged)

public:
    static constexpr int kept = 36;

    using QObject::QObject;
    double elapsed() const { return elapsed_; }
    const QList<double>& samples() const { return samples_; }
    QString elapsedText() const;
    void setElapsed(double elapsed);
    // Appends a level and keeps the last 36.
    void append(double level);
    void clear();

Q_SIGNALS:
    void elapsedChanged();
    void samplesChanged();

private:
    double elapsed_ = 0;
    QList<double> samples_;
};

// The state of the current press of the microphone button.
struct VoiceCaptureGesture {
    enum class Mode {
        paused,
        held,
        handsFree,
    };
    // When the current held press began, on the recorder's clock; none while no press is held.
    std::optional<parlume::ContinuousClock::Instant> pressedAt;
    Mode mode = Mode::paused;

    bool operator==(const VoiceCaptureGesture&) const = default;
};

class VoiceRecorder : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the conversation pane")
    // A take exists: the microphone is granted and its file made.
    Q_PROPERTY(bool active READ active NOTIFY stateChanged)
    Q_PROPERTY(bool recording READ recording NOTIFY stateChanged)
    Q_PROPERTY(bool hasAudio READ hasAudio NOTIFY stateChanged)
    Q_PROPERTY(bool handsFree READ handsFree NOTIFY stateChanged)
    // A take exists and is held.
    Q_PROPERTY(bool paused READ paused NOTIFY stateChanged)
    Q_PROPERTY(zelvo::VoiceRecordingLevels* levels READ levels CONSTANT)

public:
    static constexpr std::chrono::milliseconds tapThreshold{260};
    static constexpr double limitSeconds = 300;
    static constexpr double shortestRequest = 0.1;
    static constexpr std::chrono::milliseconds meterPeriod{100};
    static constexpr double slideDistance = 62;
    static constexpr double slideSteepness = 1.3;
    static inline const QString draftName = QStringLiteral("Message vocal.m4a");

    VoiceRecorder(AudioCapture& capture, parlume::ContinuousClock& clock, QObject* parent = nullptr);
    ~VoiceRecorder() override;
    // The transcriber whose assets are installed ahead once a take opens, so the message can be
    // transcribed as soon as it is sent; none: the application's.
    void setTranscriber(VoiceTranscriber* transcriber) { transcriber_ = transcriber; }

    bool active() const { return active_; }
    bool recording() const { return recording_; }
    bool hasAudio() const { return hasAudio_; }
    bool handsFree() const { return handsFree_; }
    bool paused() const { return active_ && !recording_; }
    bool reachedLimit() const { return reachedLimit_; }
    bool preparing() const { return preparation_ != nullptr; }
    VoiceRecordingLevels* levels() const { return levels_; }
    const VoiceCaptureGesture& gesture() const { return gesture_; }
    // The take's file; none without a take.
    std::optional<QString> path() const;

    // The button's press (pointer or key): a stop tap during hands-free recording, else the
    // start of a held press; then pressBegan.
    Q_INVOKABLE void press();
    // The button's toggle: hands-free on or off.
    Q_INVOKABLE void toggle();
    // The button's release with the pointer's final translation: true when it sends (the caller
    // then takes the draft), else the press ends.
    Q_INVOKABLE bool release(double x, double y);
    // A press the system abandoned.
    Q_INVOKABLE void cancelPress() { pressEnded(true); }

    // Starts, resumes or holds as the gesture says; `prepare` runs before a take is prepared,
    // `failure` gets the error of a preparation that failed.
    void pressBegan(std::function<void()> prepare = {}, std::function<void(std::exception_ptr)> failure = {});
    void pressEnded(bool cancelled);
    bool shouldSendOnRelease(double x, double y) const;
    // Ends the take and hands its audio over as a voice draft. Throws MessagingError invalidFile
    // without audio, or the reading error (after a reset) when the file cannot be read.
    DraftAttachment makeVoiceDraft();
    // The microphone it records from, for another recorder of the same window.
    AudioCapture& capture() const { return capture_; }
    // Abandons the take and deletes its file.
    Q_INVOKABLE void reset();
    Q_INVOKABLE void pause();
    Q_INVOKABLE void resume();
    // Asks for the microphone and creates the take; throws MicrophoneRefused or the recorder's
    // creation error.
    QCoro::Task<void> prepareRecording(parlume::CancellationToken cancellation = {});

    // The level of an average power in decibels, from 0 to 1: 0 dB gives 1, -30 dB 0.1.
    static double level(double averagePower);

Q_SIGNALS:
    void stateChanged();
    // A preparation failed; its text for the user.
    void failed(const QString& description);

private:
    QCoro::Task<void> prepare(std::function<void(std::exception_ptr)> failure, parlume::CancellationToken token);
    QCoro::Task<void> meter(parlume::CancellationToken token);
    void setFlags(bool active, bool recording, bool hasAudio, bool handsFree);
    double secondsSincePress() const;

    AudioCapture& capture_;
    parlume::ContinuousClock& clock_;
    VoiceTranscriber* transcriber_ = nullptr;
    VoiceRecordingLevels* levels_;
    bool active_ = false;
    bool recording_ = false;
    bool hasAudio_ = false;
    bool handsFree_ = false;
    VoiceCaptureGesture gesture_;
    std::unique_ptr<parlume::CancellationSource> preparation_;
    std::unique_ptr<parlume::CancellationSource> meter_;
    std::shared_ptr<AudioRecording> recorder_;
    std::unique_ptr<parlume::PrivateAttachmentFile> file_;
    bool reachedLimit_ = false;
    parlume::CancellationSource lifetime_;
};

} // namespace zelvo
