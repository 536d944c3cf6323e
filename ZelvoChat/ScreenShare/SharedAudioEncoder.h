#pragma once

// The sound of a shared application as it leaves on the call's data channel: captured at 48 kHz
// in stereo, mixed down to one channel at 24 kHz in 16-bit samples and sent in frames of 960
// bytes (20 ms). It sends only through `send`, and only while `canSend` says the channel takes
// packets; a buffer it cannot convert is dropped. When the capture's channels change, what waits
// of the old form is let go.

#include <QByteArray>

#include <functional>

namespace zelvo {

class SharedAudioEncoder {
public:
    static constexpr int inputRate = 48000;
    static constexpr int outputRate = 24000;
    static constexpr int frameBytes = 960;
    static constexpr int mostFrames = 8192;

    struct Track {
        std::function<bool()> canSend;
        std::function<void(const QByteArray& frame)> send;
    };
    explicit SharedAudioEncoder(Track track) : track_(std::move(track)) {}

    // `frames` frames of `channels` interleaved samples at `rate`.
    void encode(const float* samples, int frames, int channels, int rate);
    // What waits for a whole frame.
    qsizetype pendingBytes() const { return pending_.size(); }

private:
    Track track_;
    QByteArray pending_;
    // A lone input frame left over from an odd-sized buffer, mixed already.
    bool hasCarry_ = false;
    float carry_ = 0;
    // The channels of the capture's last buffer: a change starts the frames afresh, so that no
    // frame joins sound of two forms.
    int channels_ = 0;
};

} // namespace zelvo
