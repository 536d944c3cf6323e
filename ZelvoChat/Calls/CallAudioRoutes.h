#pragma once

// The one process-wide route between the user's chosen call microphone and output and the call
// audio engine: each command runs on the routes' own worker thread, one at a time in the order
// asked, and judges its change by what the engine then reports. A device change that leaves the
// engine worse than before is undone; a capture that cannot run again leaves the engine playing
// only, and the next selection or microphone test brings the capture back.

#include <QCoroTask>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

#include "ParlumeCore/Async/ThreadPoolWork.h"
#include "ZelvoChat/Platform/CallAudioEngine.h"

namespace zelvo {

class CallAudioRoutes {
public:
    explicit CallAudioRoutes(CallAudioEngine& engine);
    ~CallAudioRoutes();
    CallAudioRoutes(const CallAudioRoutes&) = delete;
    CallAudioRoutes& operator=(const CallAudioRoutes&) = delete;

    // The name of the one thread every command runs on.
    static inline const QString threadName = QStringLiteral("fr.parlume.audio-route");
    // The application's routes over the media layer's engine, made on first use.
    static CallAudioRoutes& shared();

    // Puts the engine on the microphone and output named (by the sound server's name; none, or
    // one the server no longer has: its default). True when the engine uses them and works as
    // well as before.
    QCoro::Task<bool> select(std::optional<QString> microphone, std::optional<QString> output);
    // True when the engine runs with its capture on its device; restarts it when it does not,
    // or always with `restartIfRunning`.
    QCoro::Task<bool> ensureCaptureRunning(bool restartIfRunning);
    // True when the engine plays on its output; a chosen output that failed gives way to the
    // default one before the playback restarts.
    QCoro::Task<bool> ensurePlaybackRunning();
    // The microphone opened with no room for a level test, its buffers through the hook of
    // `hooks`; true when it records.
    QCoro::Task<bool> startMicrophoneTest(MicrophoneProcessing processing,
                                          std::shared_ptr<CaptureHookSlot> hooks = nullptr);
    QCoro::Task<void> stopMicrophoneTest();

    // What the engine reports, read at once.
    bool failedInput() const { return engine_.inputFailed(); }
    bool failedOutput() const { return engine_.outputFailed(); }
    // The microphone the last selection put in place, none for the default one.
    std::optional<QString> appliedInput() const;
    CallAudioEngine& engine() const { return engine_; }

private:
    struct Selection {
        std::optional<QString> input;
        std::optional<QString> output;
        bool operator==(const Selection&) const = default;
    };
    bool selectNow(std::optional<QString> microphone, std::optional<QString> output);
    bool ensureCaptureNow(bool restartIfRunning);
    bool ensurePlaybackNow();
    bool startTestNow(MicrophoneProcessing processing, std::shared_ptr<CaptureHookSlot> hooks);
    // Stores the selection; false when it is the one stored already.
    bool updateSelection(Selection selection);
    // Both directions off, then `availability`; false, with the reason, when either fails.
    bool restart(CallAudioEngine::Availability availability, QString& error);
    // Leaves the engine playing only, remembering what to bring back.
    void recoverPlayback(CallAudioEngine::Availability availability);
    bool healthy() const;

    CallAudioEngine& engine_;
    mutable std::mutex lock_;
    Selection selection_;
    std::optional<QString> appliedInput_;
    // Touched only on the worker.
    std::optional<CallAudioEngine::Availability> recoveryAvailability_;
    bool measuringLocalInput_ = false;
    // Last, so that it ends first: the command running finishes before the state goes.
    parlume::SerialWorker worker_;
};

} // namespace zelvo
