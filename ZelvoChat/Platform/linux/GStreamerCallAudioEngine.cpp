// The call audio engine over the rooms' GStreamer media and the sound server.

#include "ZelvoChat/Platform/linux/GStreamerCallAudioEngine.h"

#include <gst/gst.h>

#include <QCoreApplication>
#include <QThread>

#include <algorithm>

#include "ZelvoChat/Platform/linux/GStreamerCallMedia.h"
#include "ZelvoChat/Platform/linux/PulseSoundServer.h"

namespace zelvo {

GStreamerCallAudioEngine& GStreamerCallAudioEngine::shared()
{
    static GStreamerCallAudioEngine engine;
    return engine;
}

GStreamerCallAudioEngine::GStreamerCallAudioEngine()
{
    // An object without a role of its own, there only as the target for calls queued to the
    // application's thread. The first use may come from another thread, hence the move. Without an
    // application it stays null and work runs on the caller's thread.
    if (QCoreApplication* application = QCoreApplication::instance()) {
        mainThread_ = new QObject;
        mainThread_->moveToThread(application->thread());
    }
}

GStreamerCallAudioEngine::~GStreamerCallAudioEngine()
{
    stopLocalRecording();
    // The application, and its thread's objects, went before the process's statics.
}

void GStreamerCallAudioEngine::attach(GStreamerCallMedia* media)
{
    // The pointer is not owned: a room's media attaches in its constructor and detaches first
    // thing in its destructor. No lock is taken, because the list stays on one thread.
    media_.push_back(media);
}

void GStreamerCallAudioEngine::detach(GStreamerCallMedia* media)
{
    std::erase(media_, media);
}

void GStreamerCallAudioEngine::onMediaThread(
    const std::function<void(const std::vector<GStreamerCallMedia*>&)>& work) const
{
    QCoreApplication* application = QCoreApplication::instance();
    // A blocking call queued to the thread it is made from would wait for itself, so there the
    // work runs directly.
    if (!mainThread_ || !application || QThread::currentThread() == mainThread_->thread()) {
        work(media_);
        return;
    }
    // The work is skipped while the application closes, and callers return the value they started
    // with: running() gives false, setAvailability() true.
    if (application->closingDown()) return;
    // Capturing `work` by reference holds because the caller is blocked until it has run. Callers
    // must not hold `lock_` here: the work can come back to currentInput(), which takes it.
    QMetaObject::invokeMethod(
        mainThread_, [this, &work] { work(media_); }, Qt::BlockingQueuedConnection);
}

SoundServerDevices GStreamerCallAudioEngine::devices() const
{
    return listPulseSoundDevices();
}

QString GStreamerCallAudioEngine::currentInput() const
{
    const std::lock_guard hold(lock_);
    return input_;
}

QString GStreamerCallAudioEngine::currentOutput() const
{
    const std::lock_guard hold(lock_);
    return output_;
}

void GStreamerCallAudioEngine::setCurrentInput(const QString& device)
{
    Availability availability;
    {
        const std::lock_guard hold(lock_);
        // Choosing the same device again would needlessly interrupt the capture.
        if (input_ == device) return;
        input_ = device;
        availability = availability_;
    }
    // The capture opens its device as it starts: a running one starts again on the new device.
    if (!availability.input) return;
    // The lock is already released: reopening builds a new capture, which asks this engine for
    // currentInput().
    onMediaThread([](const std::vector<GStreamerCallMedia*>& media) {
        for (GStreamerCallMedia* each : media)
            each->reopenMicrophone(true);
    });
}

void GStreamerCallAudioEngine::setCurrentOutput(const QString& device)
{
    {
        const std::lock_guard hold(lock_);
        if (output_ == device) return;
        // Stored even with no room live; a room that starts publishing later reads it for its
        // playback.
        output_ = device;
    }
    onMediaThread([device](const std::vector<GStreamerCallMedia*>& media) {
        for (GStreamerCallMedia* each : media)
            each->setPlaybackDevice(device);
    });
}

CallAudioEngine::Availability GStreamerCallAudioEngine::availability() const
{
    const std::lock_guard hold(lock_);
    return availability_;
}

bool GStreamerCallAudioEngine::setAvailability(Availability availability, QString& error)
{
    {
        const std::lock_guard hold(lock_);
        availability_ = availability;
    }
    bool started = true;
    onMediaThread([&](const std::vector<GStreamerCallMedia*>& media) {
        for (GStreamerCallMedia* each : media) {
            // A failure does not end the loop, so the remaining rooms are still switched. A room
            // that wants no microphone counts as success; with input unavailable, a room's capture
            // is replaced by silence.
            if (!each->reopenMicrophone(availability.input)) {
                started = false;
                error = QStringLiteral("the microphone capture does not start");
            }
        }
    });
    return started;
}

bool GStreamerCallAudioEngine::running() const
{
    bool any = false;
    onMediaThread([&](const std::vector<GStreamerCallMedia*>& media) {
        // Goes by the state each pipeline is heading for, so a room briefly changing state as a
        // track joins still counts.
        any = std::any_of(media.begin(), media.end(), [](GStreamerCallMedia* each) { return each->playing(); });
    });
    return any;
}

bool GStreamerCallAudioEngine::inputFailed() const
{
    bool failed = false;
    // Stays false when no room wants its microphone, and the sound server is then not asked about
    // the source.
    bool capturing = false;
    onMediaThread([&](const std::vector<GStreamerCallMedia*>& media) {
        for (GStreamerCallMedia* each : media) {
            if (!each->microphoneWanted()) continue;
            capturing = true;
            if (each->microphoneFailed()) failed = true;
        }
    });
    // A source the server suspended delivers nothing, though the capture looks to run.
    return failed || (capturing && pulseSourceSuspended(currentInput()));
}

bool GStreamerCallAudioEngine::outputFailed() const
{
    bool failed = false;
    onMediaThread([&](const std::vector<GStreamerCallMedia*>& media) {
        // A room's flag is set by an error from its playback element and cleared when its output
        // device changes.
        failed =
            std::any_of(media.begin(), media.end(), [](GStreamerCallMedia* each) { return each->playbackFailed(); });
    });
    return failed;
}

bool GStreamerCallAudioEngine::startLocalRecording(MicrophoneProcessing processing,
                                                   std::shared_ptr<CaptureHookSlot> hooks, QString& error)
{
    // At most one local recording is kept: the earlier one lets go of the microphone before the
    // next opens it.
    stopLocalRecording();
    GstElement* pipeline = GStreamerCallMedia::localRecording(currentInput(), processing, std::move(hooks), error);
    if (!pipeline) return false;
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        // Even a failed start may leave some elements running, so the pipeline goes to null before
        // its release.
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
        error = QStringLiteral("the microphone does not start");
        return false;
    }
    const std::lock_guard hold(lock_);
    // Ownership passes to the engine here; stopLocalRecording() drops the reference.
    recording_ = pipeline;
    return true;
}

void GStreamerCallAudioEngine::stopLocalRecording()
{
    GstElement* pipeline = nullptr;
    {
        const std::lock_guard hold(lock_);
        // Taking the pointer out under the lock means only one of two simultaneous callers stops
        // the pipeline. The stop itself runs unlocked, since it can wait for streaming threads.
        pipeline = std::exchange(recording_, nullptr);
    }
    if (!pipeline) return;
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
}

} // namespace zelvo
