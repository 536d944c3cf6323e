/*
 * Applies the chosen voice effect to captured audio in place, sample by sample.
 * `LiveMicrophoneEffects::process` hands each channel's samples to its own
 * `MicrophoneEffectChannel`, which moves `wet`, computes the effected sample and blends it with
 * the dry one. Some effects share the delay line or `phase`, so the running state is cleared
 * between two effects, once `wet` has reached 0.
 */
#include "ZelvoChat/Calls/MicrophoneEffects.h"

#include <algorithm>
#include <cmath>

namespace zelvo {

namespace {

constexpr float pi = 3.1415925f;
// The highest sample below full scale on the 16-bit scale, normalised.
constexpr float highestOut = 0.9999695f;

void wrapPhase(float& phase)
{
    if (phase >= 1.0f)
        phase -= 1.0f;
    else if (phase < 0.0f)
        phase += 1.0f;
}

} // namespace

MicrophoneEffectChannel::MicrophoneEffectChannel(int sampleRate)
{
    // The rate must be positive, since it divides below; `configure` admits none under 8 000 Hz.
    // At 48 000 Hz the sweep is 2 496 samples, the echo 9 120 and a full fade 576.
    const auto rate = float(sampleRate);
    pitchSweep = std::max(0.052f * rate, 2.0f);
    lowPitchStep = 0.27f / pitchSweep;
    highPitchStep = -0.38f / pitchSweep;
    echoDelay = std::max(0.19f * rate, 2.0f);
    modulationStep = 52.0f / rate;
    fadeStep = 1.0f / std::max(0.012f * rate, 1.0f);
    lowCoefficient = 1.0f - std::exp(-1947.7874f / rate);
    highCoefficient = 1.0f - std::exp(-16650.44f / rate);
    delay.assign(std::size_t(std::max(pitchSweep, echoDelay)) + 4, 0.0f);
}

void MicrophoneEffectChannel::clearRunningState()
{
    // A count of 0 hides the whole line from `delayedSample`, so its slots need no zeroing;
    // `writeIndex` can stay, as reads are relative to it.
    availableSamples = 0;
    lowMemory = 0;
    highMemory = 0;
    phase = 0;
}

void MicrophoneEffectChannel::reset()
{
    clearRunningState();
    wet = 0;
    active = CallMicrophoneEffect::natural;
}

float MicrophoneEffectChannel::delayedSample(float distance) const
{
    const auto whole = std::int64_t(distance);
    // Interpolation also reads one sample further back, so holding exactly `whole` samples is not
    // enough.
    if (availableSamples <= whole) return 0.0f;
    // `whole` is below the line's length (the line holds no more), so one wrap is enough: no
    // division on the streaming thread.
    const auto length = std::int64_t(delay.size());
    std::int64_t newer = writeIndex - whole;
    if (newer < 0) newer += length;
    const std::int64_t older = newer == 0 ? length - 1 : newer - 1;
    const float a = delay[std::size_t(newer)];
    const float b = delay[std::size_t(older)];
    return a + (b - a) * (distance - float(whole));
}

void MicrophoneEffectChannel::write(float value)
{
    delay[std::size_t(writeIndex)] = value;
    if (++writeIndex == std::int64_t(delay.size())) writeIndex = 0;
    if (availableSamples < std::int64_t(delay.size())) ++availableSamples;
}

float MicrophoneEffectChannel::effected(float x)
{
    switch (active) {
    case CallMicrophoneEffect::natural:
        return x;
    case CallMicrophoneEffect::radio: {
        // The first smoother follows the slow part, which is subtracted; the second smooths away
        // the fast part of the rest, leaving a middle band.
        lowMemory += (x - lowMemory) * lowCoefficient;
        highMemory += ((x - lowMemory) - highMemory) * highCoefficient;
        const float y = highMemory * 1.9f;
        return y / (std::fabs(y) * 0.8f + 1.0f);
    }
    case CallMicrophoneEffect::robot: {
        const float f = (std::sin(2.0f * pi * phase) * 1.15f + 0.1f) * x;
        phase += modulationStep;
        wrapPhase(phase);
        return f;
    }
    case CallMicrophoneEffect::dub: {
        const float m = delayedSample(echoDelay);
        // Only a third of the old echo is fed back, so the repeats of one sound come out at 0.63,
        // then about 0.21, and die away.
        write(0.33f * m + x);
        return 0.63f * m + 0.88f * x;
    }
    case CallMicrophoneEffect::lowPitch:
    case CallMicrophoneEffect::highPitch: {
        const float phase2 = phase < 0.5f ? phase + 0.5f : phase - 0.5f;
        const float t1 = delayedSample(phase * pitchSweep + 1.0f);
        const float t2 = delayedSample(phase2 * pitchSweep + 1.0f);
        write(x);
        // A read point jumps by a whole sweep when its phase wraps, so its weight is 0 there: at
        // phase 0 only `t2` sounds, at 0.5 only `t1`.
        const float g = std::fabs(2.0f * phase - 1.0f);
        const float f = t1 * (1.0f - g) + t2 * g;
        // A growing phase lengthens the delay by 0.27 samples per sample, so the voice is read at
        // 0.73 of its speed; the falling phase reads it at 1.38.
        phase += active == CallMicrophoneEffect::lowPitch ? lowPitchStep : highPitchStep;
        wrapPhase(phase);
        return f;
    }
    }
    return x;
}

void MicrophoneEffectChannel::process(float* samples, int count, CallMicrophoneEffect effect, float targetWet)
{
    if (active == CallMicrophoneEffect::natural && effect == CallMicrophoneEffect::natural) return;
    for (int i = 0; i < count; ++i) {
        if (effect != active) {
            // The old effect fades out first; the new one starts from silence in its state.
            wet = std::max(wet - fadeStep, 0.0f);
            // `wet` is already 0 while `active` is natural, so leaving natural switches on the
            // very first sample.
            if (wet == 0.0f) {
                clearRunningState();
                active = effect;
                if (active == CallMicrophoneEffect::natural) continue;
            }
        } else {
            if (active == CallMicrophoneEffect::natural) continue;
            wet += std::clamp(targetWet - wet, -fadeStep, fadeStep);
        }
        const float x = samples[i] / captureFullScale;
        float f = effected(x);
        if (std::isnan(f)) f = -1.0f;
        samples[i] = ((std::clamp(f, -1.0f, highestOut) - x) * wet + x) * captureFullScale;
    }
}

void LiveMicrophoneEffects::configure(int sampleRate, int channels)
{
    channels_.clear();
    if (sampleRate < 8000 || sampleRate > 192000 || channels < 1 || channels > 8) return;
    channels_.assign(std::size_t(channels), MicrophoneEffectChannel(sampleRate));
}

void LiveMicrophoneEffects::reset()
{
    for (MicrophoneEffectChannel& channel : channels_)
        channel.reset();
}

void LiveMicrophoneEffects::process(const CaptureBuffer& buffer)
{
    if (buffer.frames < 1 || !buffer.samples) return;
    const std::unique_lock hold(lock_, std::try_to_lock);
    if (!hold.owns_lock()) return;
    // A negative count becomes 0 before the cast, which would otherwise make it huge.
    const std::size_t shared = std::min(channels_.size(), std::size_t(std::max(buffer.channels, 0)));
    for (std::size_t channel = 0; channel < shared; ++channel)
        channels_[channel].process(buffer.samples[channel], buffer.frames, controls_.effect, controls_.intensity);
}

} // namespace zelvo
