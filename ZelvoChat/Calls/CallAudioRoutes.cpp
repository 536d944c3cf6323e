// The call audio routes: device selection with its undo, capture and playback restarts, the
// playback-only fallback, and the microphone's local recording for a level test.

#include "ZelvoChat/Calls/CallAudioRoutes.h"

#include <QThread>

#include <pthread.h>

#include <algorithm>

#include "ZelvoChat/Build/Logging.h"
#include "ZelvoChat/Platform/linux/GStreamerCallAudioEngine.h"

namespace zelvo {

namespace {

using Availability = CallAudioEngine::Availability;

// The device of `devices` named `name`; none for no name or one the server does not have.
std::optional<QString> known(const std::optional<QString>& name, const std::vector<SoundServerDevice>& devices)
{
    // Names are compared with the device's id; an absent choice and a vanished device both end as
    // none, so the caller handles them alike.
    if (!name || name->isEmpty()) return std::nullopt;
    const bool listed = std::any_of(devices.begin(), devices.end(),
                                    [&](const SoundServerDevice& device) { return device.id == *name; });
    if (!listed) return std::nullopt;
    return name;
}

// `work` as the routes' worker runs it: on a thread that bears their name, so that a hang or a
// crash in the sound server's library reads as the routes' in a backtrace or a thread list.
template <typename Work>
auto onRouteThread(Work work)
{
    return [work = std::move(work)]() mutable {
        QThread* thread = QThread::currentThread();
        // A thread that already bears the name is left as it is, so the system call is not
        // repeated for each command.
        if (thread->objectName() != CallAudioRoutes::threadName) {
            thread->setObjectName(CallAudioRoutes::threadName);
            // The system keeps fifteen bytes of a thread's name.
            pthread_setname_np(pthread_self(), CallAudioRoutes::threadName.left(15).toUtf8().constData());
        }
        return work();
    };
}

} // namespace

CallAudioRoutes::CallAudioRoutes(CallAudioEngine& engine) : engine_(engine) {}

CallAudioRoutes::~CallAudioRoutes() = default;

CallAudioRoutes& CallAudioRoutes::shared()
{
    static CallAudioRoutes routes(GStreamerCallAudioEngine::shared());
    return routes;
}

std::optional<QString> CallAudioRoutes::appliedInput() const
{
    // Callers read this from outside the worker while a command there may be writing it.
    const std::lock_guard hold(lock_);
    return appliedInput_;
}

QCoro::Task<bool> CallAudioRoutes::select(std::optional<QString> microphone, std::optional<QString> output)
{
    return worker_.run(onRouteThread([this, microphone, output] { return selectNow(microphone, output); }));
}

QCoro::Task<bool> CallAudioRoutes::ensureCaptureRunning(bool restartIfRunning)
{
    return worker_.run(onRouteThread([this, restartIfRunning] { return ensureCaptureNow(restartIfRunning); }));
}

QCoro::Task<bool> CallAudioRoutes::ensurePlaybackRunning()
{
    return worker_.run(onRouteThread([this] { return ensurePlaybackNow(); }));
}

QCoro::Task<bool> CallAudioRoutes::startMicrophoneTest(MicrophoneProcessing processing,
                                                       std::shared_ptr<CaptureHookSlot> hooks)
{
    return worker_.run(
        onRouteThread([this, processing, hooks = std::move(hooks)] { return startTestNow(processing, hooks); }));
}

QCoro::Task<void> CallAudioRoutes::stopMicrophoneTest()
{
    co_await worker_.run(onRouteThread([this] {
        // Without a test that started, stopping does nothing to the engine; a second stop is
        // harmless for the same reason.
        if (measuringLocalInput_) {
            measuringLocalInput_ = false;
            engine_.stopLocalRecording();
        }
        return true;
    }));
}

// A real change also clears appliedInput_, so a new microphone is not reported until selectNow has
// seen it work. Takes lock_ itself, so callers must not hold it.
bool CallAudioRoutes::updateSelection(Selection selection)
{
    const std::lock_guard hold(lock_);
    if (selection == selection_) return false;
    selection_ = std::move(selection);
    appliedInput_.reset();
    return true;
}

bool CallAudioRoutes::restart(Availability availability, QString& error)
{
    // When switching off fails, the second step is not tried and `error` keeps the first reason.
    return engine_.setAvailability(Availability{.input = false, .output = false}, error) &&
           engine_.setAvailability(availability, error);
}

void CallAudioRoutes::recoverPlayback(Availability availability)
{
    // The whole availability is remembered, the microphone included, while the engine gets only
    // its output: from input and output both on, the engine goes to output alone. It is stored
    // before the attempt, so a failure here still leaves the next selection or test something to
    // bring back.
    recoveryAvailability_ = availability;
    QString error;
    if (!engine_.setAvailability(Availability{.input = false, .output = availability.output}, error))
        qCWarning(lcCalls) << "Call playback recovery failed:" << error;
}

bool CallAudioRoutes::healthy() const
{
    return engine_.running() && !engine_.inputFailed() && !engine_.outputFailed();
}

// Applies the devices, restarts if needed, then judges the result. If the engine ran on microphone
// A and B's restart succeeds but reports a failed input, A is put back and the engine restarted on
// it; the answer is still false, because B was not kept. If A fails as well, only playback is
// left.
bool CallAudioRoutes::selectNow(std::optional<QString> microphone, std::optional<QString> output)
{
    const SoundServerDevices devices = engine_.devices();
    // A device the server no longer has reads as its default: an unplugged choice falls back.
    const Selection wanted{.input = known(microphone, devices.inputs), .output = known(output, devices.outputs)};
    const QString targetInput = wanted.input.value_or(QString());
    const QString targetOutput = wanted.output.value_or(QString());

    // Read before anything is set: the undo below needs the names the engine really used, which
    // may differ from the stored selection.
    const QString previousInput = engine_.currentInput();
    const QString previousOutput = engine_.currentOutput();
    Selection previous;
    {
        const std::lock_guard hold(lock_);
        previous = selection_;
    }
    const bool wasRunning = engine_.running();
    // After a recovery the engine itself reports its input off; using that would restart it
    // without the microphone, so the remembered availability goes first.
    const Availability use = recoveryAvailability_.value_or(engine_.availability());
    const bool changed = updateSelection(wanted);

    const bool sameInput = previousInput == targetInput;
    const bool sameOutput = previousOutput == targetOutput;
    if (!sameInput) engine_.setCurrentInput(targetInput);
    if (!sameOutput) engine_.setCurrentOutput(targetOutput);
    // A pending recovery must go on even when the devices are the same, as this is how a lost
    // capture comes back.
    if (sameInput && sameOutput && !changed && !recoveryAvailability_) return true;
    qCInfo(lcCalls) << "Call audio devices:" << (targetInput.isEmpty() ? QStringLiteral("default") : targetInput)
                    << (targetOutput.isEmpty() ? QStringLiteral("default") : targetOutput);

    bool worked = true;
    // An engine that was not running just takes the new names without a restart, unless a recovery
    // is pending.
    if ((changed && wasRunning) || recoveryAvailability_) {
        QString error;
        if (!restart(use, error)) {
            qCWarning(lcCalls) << "Audio could not restart after changing devices:" << error;
            worked = false;
        }
    }
    // A successful restart is not enough for an engine that ran before: it must also report no
    // failed direction. One that was stopped has no such state to live up to.
    if (worked && (!wasRunning || healthy())) {
        recoveryAvailability_.reset();
        const std::lock_guard hold(lock_);
        if (selection_ == wanted) appliedInput_ = wanted.input;
        return true;
    }

    // Worse than before: the previous route comes back.
    qCWarning(lcCalls) << "The chosen call audio devices do not work; the previous ones come back. Running:"
                       << engine_.running() << "input failed:" << engine_.inputFailed()
                       << "output failed:" << engine_.outputFailed();
    // The stored selection goes back too, so that asking for the failed device again counts as a
    // change and is tried again.
    updateSelection(previous);
    if (engine_.currentInput() != previousInput) engine_.setCurrentInput(previousInput);
    if (engine_.currentOutput() != previousOutput) engine_.setCurrentOutput(previousOutput);
    QString error;
    if (!restart(use, error)) {
        qCWarning(lcCalls) << "Previous audio route could not be restored:" << error;
        recoverPlayback(use);
        return false;
    }
    // The previous route is judged by the same measure; if it does not work either, the microphone
    // is given up and playback kept.
    if (!wasRunning || healthy())
        recoveryAvailability_.reset();
    else
        recoverPlayback(use);
    return false;
}

bool CallAudioRoutes::ensureCaptureNow(bool restartIfRunning)
{
    const auto capturing = [this] {
        return engine_.availability().input && engine_.running() && !engine_.inputFailed();
    };
    if (!restartIfRunning && capturing()) return true;
    // The microphone is asked for even if it was off, while the output keeps its remembered or
    // current state, so restoring the capture does not turn on playback that was off.
    const Availability wanted{.input = true, .output = recoveryAvailability_.value_or(engine_.availability()).output};
    qCInfo(lcCalls) << "Restarting the call microphone engine.";
    QString error;
    if (!restart(wanted, error)) {
        qCWarning(lcCalls) << "Call audio engine restart failed:" << error;
        recoverPlayback(wanted);
        return false;
    }
    // The engine may accept the availability and still fail to open the microphone, so its state
    // is asked again before the recovery is forgotten.
    if (capturing()) {
        recoveryAvailability_.reset();
        return true;
    }
    recoverPlayback(wanted);
    return false;
}

bool CallAudioRoutes::ensurePlaybackNow()
{
    const auto playing = [this] {
        return engine_.availability().output && engine_.running() && !engine_.outputFailed();
    };
    if (playing()) return true;
    // The input is passed on as it stands. After a recovery it stays off here, and
    // recoveryAvailability_ is left for the next selection, capture restart or test.
    const bool input = engine_.availability().input;
    // Only a failed output loses the user's choice; an engine that is merely stopped, or has its
    // output off, restarts on the chosen device.
    if (engine_.outputFailed()) {
        // The chosen output is given up for the server's default one.
        Selection kept;
        {
            // The lock ends with this block because updateSelection takes the same mutex, which is
            // not recursive.
            const std::lock_guard hold(lock_);
            kept = selection_;
        }
        // Dropped from the stored selection as well as from the engine: otherwise choosing the
        // same output later would not count as a change, and a running engine would not be
        // restarted for it.
        kept.output.reset();
        updateSelection(kept);
        engine_.setCurrentOutput(QString());
    }
    qCInfo(lcCalls) << "Restarting playback after remote audio subscription.";
    QString error;
    if (!restart(Availability{.input = input, .output = true}, error))
        qCWarning(lcCalls) << "Call playback restart failed:" << error;
    // A failed restart is only logged; the answer comes from what the engine reports now.
    return playing();
}

bool CallAudioRoutes::startTestNow(MicrophoneProcessing processing, std::shared_ptr<CaptureHookSlot> hooks)
{
    if (recoveryAvailability_) {
        QString error;
        // The remembered availability comes back before recording starts. On failure it stays
        // remembered, so a later command can try again.
        if (!engine_.setAvailability(*recoveryAvailability_, error)) {
            engine_.stopLocalRecording();
            return false;
        }
        recoveryAvailability_.reset();
    }
    QString error;
    if (!engine_.startLocalRecording(processing, std::move(hooks), error)) {
        qCWarning(lcCalls) << "The microphone test could not record:" << error;
        engine_.stopLocalRecording();
        return false;
    }
    // Set only once recording has started, as stopMicrophoneTest relies on it to know there is
    // something to stop.
    measuringLocalInput_ = true;
    return true;
}

} // namespace zelvo
