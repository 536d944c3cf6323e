// The automatic volume of a remote voice, per 10 ms buffer of its decoded sound (480 frames,
// 48 kHz, interleaved stereo), as the media layer's streaming thread hands it to the participant's
// voice meter: the meter's measure, with every tenth buffer closing a block that moves the gain and
// queues a volume step (run inline here, as the call's volume thread would run it later), beside a
// plain copy of the same buffer measured in the same run (the least any look at the buffer costs).
//
//     build/bench/bench_voice_meter
//
// Target: at most 20 µs a buffer.

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"

#include "ZelvoChat/Calls/ParticipantVoiceMeter.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

using namespace zelvo;

namespace {

constexpr std::size_t frames = 480;
constexpr std::size_t channels = 2;

// Speech-like: a 180 Hz voice with its harmonic, at about a tenth of full scale.
std::vector<float> voiceBuffer()
{
    std::vector<float> samples(frames * channels);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = double(i) / 48000.0;
        const auto value =
            float(0.1 * (std::sin(2 * std::numbers::pi * 180 * t) + 0.5 * std::sin(2 * std::numbers::pi * 360 * t)));
        for (std::size_t channel = 0; channel < channels; ++channel)
            samples[i * channels + channel] = value;
    }
    return samples;
}

// The track's playback volume, as the media layer's volume element takes it.
struct Track : PlaybackVolumeTarget {
    void setPlaybackVolume(double value) override { volume.store(value, std::memory_order_relaxed); }
    std::atomic<double> volume{1.0};
};

void PlainCopy(benchmark::State& state)
{
    const std::vector<float> source = voiceBuffer();
    std::vector<float> target(source.size());
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size() * sizeof(float));
        benchmark::DoNotOptimize(target.back());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(PlainCopy)->Unit(benchmark::kMicrosecond);

void VoiceMeter(benchmark::State& state)
{
    const std::vector<float> source = voiceBuffer();
    const auto track = std::make_shared<Track>();
    bool speaking = true;
    const auto meter = ParticipantVoiceMeter::make([](const std::function<void()>& step) { step(); }, track,
                                                   [&speaking] { return speaking; }, 1.0);
    int buffers = 0;
    for (auto _ : state) {
        meter->measure(source.data(), frames, channels, 48000.0);
        // Someone who pauses now and then: the gain moves both ways.
        if (++buffers % 200 == 0) speaking = !speaking;
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(track->volume.load());
    meter->stop();
}
BENCHMARK(VoiceMeter)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QCoreApplication>(argc, argv);
}
