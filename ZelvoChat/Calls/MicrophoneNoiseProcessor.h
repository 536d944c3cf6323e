#pragma once

// The application's own processing of this device's microphone in a call, installed as the media
// layer's capture hook: it counts the buffers (the capture monitor sees a microphone that stops
// delivering), measures the peak while the microphone test runs, softens the background at the
// levels low and high with a gate that follows the noise floor, and hands every buffer to the
// voice effects. The levels normal and high also switch on the media layer's own suppression,
// which the call model asks for in the capture options.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>

#include "ZelvoChat/Calls/MicrophoneEffects.h"
#include "ZelvoChat/Platform/MicrophoneCaptureHook.h"

namespace zelvo {

// Whether a level switches on the media layer's suppression, and whether the gate runs.
constexpr bool usesPlatformSuppression(MicrophoneNoiseReduction level)
{
    return level == MicrophoneNoiseReduction::normal || level == MicrophoneNoiseReduction::high;
}
constexpr bool usesAttenuation(MicrophoneNoiseReduction level)
{
    return level == MicrophoneNoiseReduction::low || level == MicrophoneNoiseReduction::high;
}

// The gate's state: the background's level as an RMS on the normalised scale, and the gain reached
// at the last sample of the previous buffer.
struct NoiseAttenuation {
    float floor = 0.004f;
    float gain = 1.0f;
    // One buffer's step at `level` for its `rms`: the gain before and after it, (1, 1) where the
    // level runs no gate or the RMS is not finite (nothing changes then).
    std::pair<float, float> update(MicrophoneNoiseReduction level, float rms);
    bool operator==(const NoiseAttenuation&) const = default;
};

class MicrophoneNoiseProcessor final : public MicrophoneCaptureHook {
public:
    struct Settings {
        MicrophoneNoiseReduction level = MicrophoneNoiseReduction::normal;
        NoiseAttenuation attenuation;
        bool operator==(const Settings&) const = default;
    };

    void prepareCapture(int sampleRate, int channels) override;
    void processCapture(const CaptureBuffer& buffer) override;
    void releaseCapture() override;

    // A new level starts the gate afresh.
    void setLevel(MicrophoneNoiseReduction level);
    Settings settings() const;
    // The buffers processed since the processor was made.
    std::int64_t captureFrameCount() const;
    // The highest peak (0 to 1) of channel 0 since the last read, while metering runs.
    void startMetering();
    float takePeak();
    void stopMetering();

    LiveMicrophoneEffects& effects() { return effects_; }

private:
    mutable std::mutex lock_;
    MicrophoneNoiseReduction level_ = MicrophoneNoiseReduction::normal;
    NoiseAttenuation attenuation_;
    LiveMicrophoneEffects effects_;
    // Read once a second by the capture monitor and ten times a second by the microphone test:
    // atomics, so that neither reading ever holds up the audio thread.
    std::atomic<std::int64_t> captureFrames_ = 0;
    std::atomic<bool> metering_ = false;
    std::atomic<float> peak_ = 0;
};

} // namespace zelvo
