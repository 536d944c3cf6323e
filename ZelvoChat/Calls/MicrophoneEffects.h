#pragma once

// The voice effects of this device's microphone during a call: applied to every capture buffer on
// the media layer's streaming thread, after the noise gate and before the encoder, so that the
// others hear them at once. A change of effect fades the old one out and then the new one in, each
// over at most 12 ms, and one channel never carries two effects at once. Plain C++: nothing here
// allocates on the streaming thread but `configure`.

#include <cstdint>
#include <mutex>
#include <vector>

#include "ZelvoChat/Platform/MicrophoneCaptureHook.h"

namespace zelvo {

// The voice effects of this device's microphone during a call; `natural` is none.
enum class CallMicrophoneEffect {
    natural,
    radio,
    robot,
    dub,
    lowPitch,
    highPitch,
};

// The processing of the microphone against noise, as the user chose it.
enum class MicrophoneNoiseReduction {
    off,
    low,
    normal,
    high,
};

// What the streaming thread applies: the effect, and the wet level it glides to (0 to 1).
struct CallMicrophoneEffectControls {
    CallMicrophoneEffect effect = CallMicrophoneEffect::natural;
    float intensity = 0.8f;
    bool operator==(const CallMicrophoneEffectControls&) const = default;
};

// The running state of one capture channel.
struct MicrophoneEffectChannel {
    explicit MicrophoneEffectChannel(int sampleRate);

    // Processes `count` samples in place (16-bit scale) towards `effect` at wet level `targetWet`.
    void process(float* samples, int count, CallMicrophoneEffect effect, float targetWet);
    // The line's sample `distance` samples back from the present (interpolated); 0 while the line
    // does not hold that many.
    float delayedSample(float distance) const;
    // Back to no effect, with `wet` at 0; the delay line's old contents are never read again.
    void reset();

    float pitchSweep;
    // The pitch effects' phase steps, divided once here rather than at every sample, where the
    // division held up each next sample.
    float lowPitchStep;
    float highPitchStep;
    float echoDelay;
    float modulationStep;
    float fadeStep;
    float lowCoefficient;
    float highCoefficient;
    std::vector<float> delay;
    std::int64_t writeIndex = 0;
    std::int64_t availableSamples = 0;
    float lowMemory = 0;
    float highMemory = 0;
    float phase = 0;
    float wet = 0;
    CallMicrophoneEffect active = CallMicrophoneEffect::natural;

private:
    void clearRunningState();
    void write(float value);
    float effected(float x);
};

// The effects of the capture: the controls the main thread sets, and one channel state per
// capture channel of the current format. `lock()` guards both; `process` only tries it, so a
// buffer never waits for the user interface (a busy lock lets that one buffer through).
class LiveMicrophoneEffects {
public:
    std::mutex& lock() { return lock_; }

    // The caller holds `lock()`. A format of 8 000 to 192 000 Hz and 1 to 8 channels gets new
    // channel states; any other leaves none, and the microphone goes without effects.
    void configure(int sampleRate, int channels);
    // The caller holds `lock()`: every channel back to no effect.
    void reset();
    // The caller holds `lock()`.
    void setControls(CallMicrophoneEffectControls controls) { controls_ = controls; }
    CallMicrophoneEffectControls controls() const { return controls_; }

    // On the streaming thread: the buffer in place, channels beyond the states untouched.
    void process(const CaptureBuffer& buffer);

private:
    std::mutex lock_;
    CallMicrophoneEffectControls controls_;
    std::vector<MicrophoneEffectChannel> channels_;
};

} // namespace zelvo
