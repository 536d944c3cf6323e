#pragma once

// What one running capture's frames go through on their way to the screen track: the frames a
// capture delivers are cut to the shared window or application, handed to the track, and where
// the shared content lies on screen is reported when it changes; the last frame goes again once a
// second, so that the others keep a picture while the shared content is still. The shared sound
// goes to its encoder. Everything is called on the capture's worker thread, under one lock; the
// controller stops the forwarding (under the same lock) when the share ends, for good.

#include <QRectF>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "ZelvoChat/Platform/PixelBuffer.h"
#include "ZelvoChat/ScreenShare/ScreenShareGeometry.h"
#include "ZelvoChat/ScreenShare/SharedAudioEncoder.h"
#include "ZelvoChat/ScreenShare/SharedWindowCropper.h"

namespace zelvo {

class ScreenShareFrames {
public:
    struct Outputs {
        // Takes each frame for the track, first sent or repeated.
        std::function<void(const std::shared_ptr<PixelBuffer>&)> capturer;
        // Where the shared content lies on screen, or none; called under the lock: it only
        // schedules work elsewhere.
        std::function<void(const std::optional<QRectF>&)> onWindowBounds;
        std::function<void()> onStop;
    };
    ScreenShareFrames(ScreenShareSource source, Outputs outputs, PixelBufferPools& pools = PixelBufferPools::memory());

    // One captured frame with what the capture says of it.
    void frame(const std::shared_ptr<PixelBuffer>& picture, const CapturedFrameInfo& info);
    // Captured sound: `frames` interleaved frames of `channels` at `rate`.
    void audio(const float* samples, int frames, int channels, int rate);
    // The capture stopped by itself.
    void streamStopped();
    // The worker's once-a-second tick.
    void repeat();

    // The caller holds `lock()` for these three.
    void startRepeating();
    void stopForwarding();
    void attachAudio(std::unique_ptr<SharedAudioEncoder> encoder) { audio_ = std::move(encoder); }
    std::mutex& lock() { return lock_; }

private:
    void report(const std::optional<QRectF>& bounds);

    const bool windowOnly_;
    const bool application_;
    Outputs outputs_;
    std::mutex lock_;
    bool forwarding_ = true;
    bool repeating_ = false;
    std::shared_ptr<PixelBuffer> lastFrame_;
    // The last rectangle reported; none at first.
    std::optional<QRectF> windowBounds_;
    SharedWindowCropper cropper_;
    std::unique_ptr<SharedAudioEncoder> audio_;
};

} // namespace zelvo
