#pragma once

// The call audio engine over the rooms' GStreamer media: every room on the machine's devices
// joins it while it exists. The devices are the sound server's (through its Pulse protocol); a
// change of microphone opens the new device in each room's capture, a change of output moves each
// room's playback stream. The rooms' pipelines are touched on the thread they live on (the main
// thread): a call from another thread waits there for it.

#include <QObject>

#include <mutex>
#include <vector>

#include "ZelvoChat/Platform/CallAudioEngine.h"

using GstElement = struct _GstElement;

namespace zelvo {

class GStreamerCallMedia;

class GStreamerCallAudioEngine : public CallAudioEngine {
public:
    static GStreamerCallAudioEngine& shared();

    // A room's media, from its start to its end; on the main thread.
    void attach(GStreamerCallMedia* media);
    void detach(GStreamerCallMedia* media);

    SoundServerDevices devices() const override;
    QString currentInput() const override;
    QString currentOutput() const override;
    void setCurrentInput(const QString& device) override;
    void setCurrentOutput(const QString& device) override;
    Availability availability() const override;
    bool setAvailability(Availability availability, QString& error) override;
    bool running() const override;
    bool inputFailed() const override;
    bool outputFailed() const override;
    bool startLocalRecording(MicrophoneProcessing processing, std::shared_ptr<CaptureHookSlot> hooks,
                             QString& error) override;
    void stopLocalRecording() override;

private:
    GStreamerCallAudioEngine();
    ~GStreamerCallAudioEngine() override;
    // Runs `work` over the rooms' media on their thread, and waits for it.
    void onMediaThread(const std::function<void(const std::vector<GStreamerCallMedia*>&)>& work) const;

    mutable std::mutex lock_;
    QString input_;
    QString output_;
    Availability availability_;
    // The media live now; read and changed on the main thread only.
    std::vector<GStreamerCallMedia*> media_;
    QObject* mainThread_ = nullptr;
    // The local recording of a microphone test: the capture into nothing.
    GstElement* recording_ = nullptr;
};

} // namespace zelvo
