#pragma once

// The sound a shared application plays, as the sound server hears it: one of its playback streams
// recorded on its own (the server's monitor of that one stream, never the whole output, so that
// the call's voices and other applications stay out), in interleaved float stereo at 48 kHz. A
// share of the whole screen takes a stream of any other process, never one of this one's (the
// call's own playback would come back to the others). The stream followed is the first that
// plays; when it ends, or before any plays, the next one the server announces is taken.
// Everything runs on the sound connection's own thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace zelvo {

class PulseSharedSound {
public:
    // `frames` interleaved frames of `channels` float samples at `rate`, on the sound thread.
    using Delivery = std::function<void(const float* samples, int frames, int channels, int rate)>;

    // `processID` none: every process but this one.
    PulseSharedSound(std::optional<std::int64_t> processID, Delivery deliver);
    // Nothing is delivered once it returns.
    ~PulseSharedSound();
    PulseSharedSound(const PulseSharedSound&) = delete;
    PulseSharedSound& operator=(const PulseSharedSound&) = delete;

    // Connects to the session's sound server; false when there is none (the share goes on
    // without sound).
    bool start();
    // Whether a playback stream is being recorded now.
    bool following() const;

private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
};

} // namespace zelvo
