#pragma once

// A remote participant's voice as this device plays it: a playback volume of its own before the
// participants' voices are mixed (1 is unchanged, 2 double, 0 silent), and one listener of its
// decoded samples before that volume, so what is measured never depends on what is set.

#include <cstddef>
#include <functional>

namespace zelvo {

// Where a volume goes.
class PlaybackVolumeTarget {
public:
    virtual ~PlaybackVolumeTarget() = default;
    // Any thread.
    virtual void setPlaybackVolume(double volume) = 0;
};

class RemoteAudioTrack : public PlaybackVolumeTarget {
public:
    // One buffer of decoded audio on the media layer's streaming thread: `frames` frames, the
    // sample of frame h of the first channel at `samples[h * stride]`, full scale ±1.
    using Listener = std::function<void(const float* samples, std::size_t frames, std::size_t stride, double rate)>;

    virtual double playbackVolume() const = 0;
    // Replaces the listener (none: nobody listens); once it returns, the one it replaced is never
    // called again.
    virtual void setListener(Listener listener) = 0;
};

} // namespace zelvo
