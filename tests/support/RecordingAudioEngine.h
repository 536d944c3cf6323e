#pragma once

// A call audio engine of the test's own, which records what it is asked and fails as told.

#include <QThread>

#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <vector>

#include "ZelvoChat/Platform/CallAudioEngine.h"

namespace parlume::testing {

// An engine that records what it is asked. `breaksOn` names a device whose playback or capture
// fails once it is in use; `failsRestart` makes every availability change fail; while `gate` is
// set, each availability change waits for one of its permits (set it while the engine is idle).
class RecordingEngine : public zelvo::CallAudioEngine {
public:
    zelvo::SoundServerDevices devices() const override
    {
        const std::lock_guard hold(lock);
        return listed;
    }
    QString currentInput() const override
    {
        const std::lock_guard hold(lock);
        return input;
    }
    QString currentOutput() const override
    {
        const std::lock_guard hold(lock);
        return output;
    }
    void setCurrentInput(const QString& device) override
    {
        const std::lock_guard hold(lock);
        input = device;
        ++deviceChanges;
    }
    void setCurrentOutput(const QString& device) override
    {
        const std::lock_guard hold(lock);
        output = device;
        ++deviceChanges;
    }
    Availability availability() const override
    {
        const std::lock_guard hold(lock);
        return available;
    }
    bool setAvailability(Availability wanted, QString& error) override
    {
        if (gate) gate->acquire();
        const std::lock_guard hold(lock);
        settings.push_back(wanted);
        if (failsRestart) {
            error = QStringLiteral("refused");
            return false;
        }
        available = wanted;
        return true;
    }
    bool running() const override
    {
        const std::lock_guard hold(lock);
        return started;
    }
    bool inputFailed() const override
    {
        const std::lock_guard hold(lock);
        return available.input && (brokenInput || (!breaksOn.isEmpty() && input == breaksOn));
    }
    bool outputFailed() const override
    {
        const std::lock_guard hold(lock);
        return available.output && !breaksOn.isEmpty() && output == breaksOn;
    }
    bool startLocalRecording(zelvo::MicrophoneProcessing processing, std::shared_ptr<zelvo::CaptureHookSlot> hooks,
                             QString& error) override
    {
        const std::lock_guard hold(lock);
        ++recordings;
        recordedWith = processing;
        recordingThread = QThread::currentThread()->objectName();
        recordingHooks = std::move(hooks);
        if (failsRecording) {
            error = QStringLiteral("refused");
            return false;
        }
        return true;
    }
    void stopLocalRecording() override
    {
        const std::lock_guard hold(lock);
        ++stops;
    }

    mutable std::mutex lock;
    zelvo::SoundServerDevices listed{.inputs = {{QStringLiteral("mic-a"), QStringLiteral("Micro A")},
                                                {QStringLiteral("mic-b"), QStringLiteral("Micro B")}},
                                     .outputs = {{QStringLiteral("out-a"), QStringLiteral("Casque")},
                                                 {QStringLiteral("out-b"), QStringLiteral("Enceintes")}},
                                     .defaultInput = QStringLiteral("mic-a"),
                                     .defaultOutput = QStringLiteral("out-a")};
    QString input;
    QString output;
    Availability available;
    bool started = true;
    bool failsRestart = false;
    bool brokenInput = false;
    QString breaksOn;
    std::vector<Availability> settings;
    std::counting_semaphore<>* gate = nullptr;
    int deviceChanges = 0;
    int recordings = 0;
    bool failsRecording = false;
    std::optional<zelvo::MicrophoneProcessing> recordedWith;
    std::shared_ptr<zelvo::CaptureHookSlot> recordingHooks;
    // The name of the thread the recording was started on.
    QString recordingThread;
    int stops = 0;
};

} // namespace parlume::testing
