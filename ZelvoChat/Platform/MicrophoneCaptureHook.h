#pragma once

// Processing of our own in the microphone's send path: the media layer hands every captured
// buffer to the installed hook on its streaming thread, after its own processing (echo canceller,
// noise suppression) and before the encoder, so what the hook changes is what the others hear.
// Samples are 32-bit floats on the 16-bit integer scale (full scale ±32768), one array per
// channel; the media layer converts at that one boundary.

#include <memory>
#include <mutex>

namespace zelvo {

// Full scale of the hook's samples.
inline constexpr float captureFullScale = 32768.0f;

// One capture buffer, changed in place.
struct CaptureBuffer {
    int channels = 0;
    int frames = 0;
    // `channels` writable arrays of `frames` samples each.
    float* const* samples = nullptr;
};

class MicrophoneCaptureHook {
public:
    virtual ~MicrophoneCaptureHook() = default;
    // The capture starts or starts again in this format; comes before its first buffer.
    virtual void prepareCapture(int sampleRate, int channels) = 0;
    // Never blocks on the user interface and allocates nothing.
    virtual void processCapture(const CaptureBuffer& buffer) = 0;
    // The capture stopped.
    virtual void releaseCapture() = 0;
};

// The hook the media layer calls, shared between whoever installs it (the main thread) and the
// streaming threads that read it buffer by buffer.
class CaptureHookSlot {
public:
    void install(std::shared_ptr<MicrophoneCaptureHook> hook)
    {
        const std::lock_guard hold(lock_);
        hook_ = std::move(hook);
    }
    // Takes `hook` out only while it is still the installed one.
    void remove(const MicrophoneCaptureHook* hook)
    {
        const std::lock_guard hold(lock_);
        if (hook_.get() == hook) hook_.reset();
    }
    std::shared_ptr<MicrophoneCaptureHook> current() const
    {
        const std::lock_guard hold(lock_);
        return hook_;
    }

private:
    mutable std::mutex lock_;
    std::shared_ptr<MicrophoneCaptureHook> hook_;
};

} // namespace zelvo
