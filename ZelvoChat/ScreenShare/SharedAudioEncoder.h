#pragma once

// The sound of a shared application as it leaves on the call's data channel: captured at 48 kHz
// in stereo, mixed down to one channel, resampled to 24 kHz (a filter whose state runs on from
// block to block, so that the blocks' edges make no click) in 16-bit samples and sent in frames of
// 960 bytes (20 ms). It sends only through `tryPush`, and only while `canSend` says the channel
// takes packets; a buffer it cannot convert is dropped. A frame the channel refuses (its send queue
// full) is lost alone: never offered again, and the next one is still offered. When the capture's
// channels change, what waits of the old form is let go, the filter's memory with it.

#include <QByteArray>

#include <functional>
#include <memory>
#include <vector>

namespace zelvo {

class SharedAudioEncoder {
public:
    static constexpr int inputRate = 48000;
    static constexpr int outputRate = 24000;
    static constexpr int frameBytes = 960;
    static constexpr int mostFrames = 8192;
    // The resampler's quality, 0 to 10: 5 keeps voice and an application's sound clean at a small
    // cost a block.
    static constexpr int resamplingQuality = 5;

    struct Track {
        std::function<bool()> canSend;
        // Queues the frame for sending, or fails at once; never waits.
        std::function<bool(const QByteArray& frame)> tryPush;
    };
    explicit SharedAudioEncoder(Track track);
    ~SharedAudioEncoder();
    SharedAudioEncoder(const SharedAudioEncoder&) = delete;
    SharedAudioEncoder& operator=(const SharedAudioEncoder&) = delete;

    // `frames` frames of `channels` interleaved samples at `rate`.
    void encode(const float* samples, int frames, int channels, int rate);
    // What waits for a whole frame.
    qsizetype pendingBytes() const { return pending_.size(); }

private:
    struct Resampler;
    Track track_;
    std::unique_ptr<Resampler> resampler_;
    // The block mixed down, and resampled, each sized once for the largest block.
    std::vector<float> mixed_;
    std::vector<float> resampled_;
    QByteArray pending_;
    // The channels of the capture's last buffer: a change starts the frames afresh, so that no
    // frame joins sound of two forms.
    int channels_ = 0;
};

} // namespace zelvo
