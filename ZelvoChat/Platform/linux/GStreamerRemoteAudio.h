#pragma once

// The playback of one subscription's voice in the call's pipeline: the `volume` element between
// its decoder and the mixer, and the listener of what the decoder gives. The element comes when
// the track arrives (and again when the server renegotiates it); a volume set before takes
// effect then.

#include <atomic>
#include <memory>
#include <mutex>

#include "ZelvoChat/Platform/RemoteAudioTrack.h"

using GstElement = struct _GstElement;

namespace zelvo {

class GStreamerRemoteAudio final : public RemoteAudioTrack {
public:
    GStreamerRemoteAudio();
    ~GStreamerRemoteAudio() override;
    GStreamerRemoteAudio(const GStreamerRemoteAudio&) = delete;
    GStreamerRemoteAudio& operator=(const GStreamerRemoteAudio&) = delete;

    // 0 to 2; outside that, the nearest end.
    void setPlaybackVolume(double volume) override;
    double playbackVolume() const override { return volume_.load(); }
    void setListener(Listener listener) override;

    // The streaming thread's side: the track's element, and each decoded buffer (mono).
    void attach(GstElement* volume);
    void render(const float* samples, std::size_t frames, double rate);

private:
    std::atomic<double> volume_{1.0};
    // Held while the volume is set, so a volume and a new element never cross.
    std::mutex elementLock_;
    // Weakly: the pipeline owns the element and may drop it first.
    struct Element;
    std::unique_ptr<Element> element_;
    std::mutex listenerLock_;
    Listener listener_;
};

} // namespace zelvo
