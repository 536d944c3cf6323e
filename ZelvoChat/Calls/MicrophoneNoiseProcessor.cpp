/*
 * Softens each captured buffer in place and keeps the counters other threads read. A buffer is
 * counted, metered as it came in, scaled by the gate's gain ramp and then handed to the voice
 * effects, so the peak shows the raw input. The gate state and level share one lock and the
 * effects have their own; the two are never held together here. The frame count and the peak go
 * through atomics instead.
 */
#include "ZelvoChat/Calls/MicrophoneNoiseProcessor.h"

#include <algorithm>
#include <cmath>

namespace zelvo {

std::pair<float, float> NoiseAttenuation::update(MicrophoneNoiseReduction level, float rms)
{
    if (!usesAttenuation(level) || !std::isfinite(rms)) return {1.0f, 1.0f};
    // The floor follows only a quiet input, so loud speech never raises it.
    const float threshold = std::max(2.0f * floor, 0.022f);
    // With the floor at its initial 0.004 the limit is 0.022; it rises above that only once the
    // floor passes 0.011.
    if (rms < threshold) {
        const float target = std::clamp(rms, 0.001f, 0.014f);
        // The floor falls eight times faster than it rises: from 0.004, an RMS of 0.010 moves it
        // only to 0.00412. The clamped target keeps it at 0.001 or more, so the division by `shut`
        // below never meets zero.
        const float rate = floor > target ? 0.16f : 0.02f;
        floor += rate * (target - floor);
    }
    const bool high = level == MicrophoneNoiseReduction::high;
    const float multiplier = high ? 2.7f : 1.7f;
    const float lowest = high ? 0.45f : 0.68f;
    const float shut = floor * multiplier;
    // Fully shut up to `shut`, fully open from twice that. At high with the floor now 0.004,
    // `shut` is 0.0108; an RMS of 0.0162 is half open and aims at 0.45 + 0.55 * 0.5 = 0.725.
    float openness = (rms - shut) / shut;
    openness = std::isnan(openness) ? 0.0f : std::clamp(openness, 0.0f, 1.0f);
    const float target = lowest + (1.0f - lowest) * openness;
    // The next ramp must start where the last one ended. One buffer opens 0.45 to 0.967 when
    // aiming at 1, but closes 1 only to 0.9285 when aiming at 0.45.
    const float before = gain;
    // Opens almost at once, closes over several buffers.
    gain += (target > gain ? 0.94f : 0.13f) * (target - gain);
    return {before, gain};
}

// Keeps the chosen level and forgets only the gate's floor and gain.
void MicrophoneNoiseProcessor::prepareCapture(int sampleRate, int channels)
{
    {
        const std::lock_guard hold(lock_);
        attenuation_ = NoiseAttenuation{};
    }
    const std::lock_guard hold(effects_.lock());
    effects_.configure(sampleRate, channels);
}

void MicrophoneNoiseProcessor::releaseCapture()
{
    const std::lock_guard hold(effects_.lock());
    effects_.reset();
}

void MicrophoneNoiseProcessor::processCapture(const CaptureBuffer& buffer)
{
    // Checked before counting, so an empty buffer does not pass for a delivery.
    if (buffer.frames < 1 || buffer.channels < 1 || !buffer.samples) return;
    captureFrames_.fetch_add(1, std::memory_order_relaxed);
    MicrophoneNoiseReduction level;
    {
        const std::lock_guard hold(lock_);
        level = level_;
    }
    if (metering_.load(std::memory_order_relaxed)) {
        // Every fourth sample of the first channel is enough for a level meter.
        float highest = 0.0f;
        const float* first = buffer.samples[0];
        for (int i = 0; i < buffer.frames; i += 4) {
            const float magnitude = std::fabs(first[i]) / captureFullScale;
            if (std::isfinite(magnitude)) highest = std::max(highest, magnitude);
        }
        // The highest of this buffer and those not read yet; a read or a stop meanwhile wins.
        const float capped = std::min(highest, 1.0f);
        // A failed exchange reloads `seen`, so the loop ends once the stored peak is at least as
        // high.
        float seen = peak_.load(std::memory_order_relaxed);
        while (seen < capped && metering_.load(std::memory_order_relaxed) &&
               !peak_.compare_exchange_weak(seen, capped, std::memory_order_relaxed)) {
        }
    }
    if (usesAttenuation(level)) {
        float sum = 0.0f;
        for (int channel = 0; channel < buffer.channels; ++channel) {
            const float* samples = buffer.samples[channel];
            for (int i = 0; i < buffer.frames; ++i) {
                const float value = samples[i] / captureFullScale;
                sum += value * value;
            }
        }
        // One RMS over all channels gives them one common gain, which keeps their balance.
        const float rms = std::sqrt(sum / float(buffer.frames * buffer.channels));
        // A single NaN sample spoils the sum; the gate then leaves the buffer and its own state as
        // they are.
        if (std::isfinite(rms)) {
            std::pair<float, float> ramp{1.0f, 1.0f};
            {
                const std::lock_guard hold(lock_);
                // A level changed meanwhile takes effect with the next buffer.
                if (level_ == level) ramp = attenuation_.update(level, rms);
            }
            const auto [start, end] = ramp;
            // A linear ramp that ends on `end` at the last sample: no jump at a buffer's edge.
            const float step = (end - start) / float(buffer.frames);
            // Four frames going from 1.0 to 0.8 are scaled by 0.95, 0.9, 0.85 and 0.8.
            for (int channel = 0; channel < buffer.channels; ++channel) {
                float* samples = buffer.samples[channel];
                for (int i = 0; i < buffer.frames; ++i)
                    samples[i] *= start + float(i + 1) * step;
            }
        }
    }
    // Runs at every level, also where no gate does.
    effects_.process(buffer);
}

// Level and gate state change under one lock, so a buffer never combines the new level with the
// old floor. Setting the same level again resets the gate too.
void MicrophoneNoiseProcessor::setLevel(MicrophoneNoiseReduction level)
{
    const std::lock_guard hold(lock_);
    level_ = level;
    attenuation_ = NoiseAttenuation{};
}

MicrophoneNoiseProcessor::Settings MicrophoneNoiseProcessor::settings() const
{
    const std::lock_guard hold(lock_);
    return {.level = level_, .attenuation = attenuation_};
}

std::int64_t MicrophoneNoiseProcessor::captureFrameCount() const
{
    return captureFrames_.load(std::memory_order_relaxed);
}

void MicrophoneNoiseProcessor::startMetering()
{
    peak_.store(0, std::memory_order_relaxed);
    metering_.store(true, std::memory_order_relaxed);
}

float MicrophoneNoiseProcessor::takePeak()
{
    // Reading and clearing in one step loses no peak that arrives in between.
    return peak_.exchange(0.0f, std::memory_order_relaxed);
}

void MicrophoneNoiseProcessor::stopMetering()
{
    metering_.store(false, std::memory_order_relaxed);
    peak_.store(0, std::memory_order_relaxed);
}

} // namespace zelvo
