#pragma once

// Calls in the test source mode, and measures of their decoded audio: whether a participant's
// sound carries a test tone.

#include <cmath>
#include <cstddef>
#include <memory>
#include <numbers>
#include <vector>

#include "ZelvoChat/Platform/linux/GStreamerCallMedia.h"

namespace parlume::testing {

// A room client's sources in the test mode: a tone at `hertz` for the microphone, a test pattern
// for the camera.
inline zelvo::CallMediaSources testTone(double hertz)
{
    zelvo::CallMediaSources sources;
    sources.mode = zelvo::CallMediaSources::Mode::test;
    sources.toneHertz = hertz;
    return sources;
}

// The power of one frequency in a block of samples (Goertzel), per sample.
inline double powerAt(const std::vector<float>& samples, double hertz, int rate)
{
    const double w = 2.0 * std::numbers::pi * hertz / rate;
    const double c = 2.0 * std::cos(w);
    double s1 = 0;
    double s2 = 0;
    for (const float x : samples) {
        const double s = x + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    return samples.empty() ? 0.0 : power / double(samples.size() * samples.size());
}

// Whether the newest half second received carries `hertz`, far above `other`.
inline bool carriesTone(const std::shared_ptr<zelvo::ReceivedMedia>& received, double hertz, double other)
{
    if (!received) return false;
    const std::vector<float> audio = received->recentAudio();
    constexpr int rate = zelvo::ReceivedMedia::sampleRate;
    if (audio.size() < std::size_t(rate) / 2) return false;
    const std::vector<float> last(audio.end() - rate / 2, audio.end());
    return powerAt(last, hertz, rate) > 1e-4 && powerAt(last, hertz, rate) > 100 * powerAt(last, other, rate);
}

// Whether the newest half second received holds nothing of `hertz`: a microphone turned off.
inline bool lacksTone(const std::shared_ptr<zelvo::ReceivedMedia>& received, double hertz)
{
    if (!received) return false;
    const std::vector<float> audio = received->recentAudio();
    constexpr int rate = zelvo::ReceivedMedia::sampleRate;
    if (audio.size() < std::size_t(rate) / 2) return false;
    const std::vector<float> last(audio.end() - rate / 2, audio.end());
    return powerAt(last, hertz, rate) < 1e-6;
}

} // namespace parlume::testing
