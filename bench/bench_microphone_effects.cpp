// The microphone's own processing in a call, per 10 ms capture buffer (480 frames, 48 kHz,
// stereo), as the media layer's streaming thread runs it before the encoder: each voice effect at
// full intensity and each noise level, beside a plain copy of the same buffer measured in the
// same run (the least any processing of the buffer costs).
//
//     build/bench/bench_microphone_effects
//
// Targets: at most 10 µs a buffer for any effect or level, at most 1 µs for natural at a level
// without the gate ("off", "normal").

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"

#include "ZelvoChat/Calls/MicrophoneNoiseProcessor.h"

#include <QCoreApplication>

#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

using namespace zelvo;

namespace {

constexpr int frames = 480;
constexpr int channels = 2;

struct Buffer {
    Buffer()
    {
        for (int channel = 0; channel < channels; ++channel) {
            planes[std::size_t(channel)].resize(frames);
            pointers[std::size_t(channel)] = planes[std::size_t(channel)].data();
        }
    }
    // Speech-like: a 180 Hz voice with its harmonics, at a tenth of full scale.
    void fill(int start)
    {
        for (int channel = 0; channel < channels; ++channel) {
            for (int i = 0; i < frames; ++i) {
                const double t = double(start + i) / 48000.0;
                planes[std::size_t(channel)][std::size_t(i)] =
                    float(3000.0 *
                          (std::sin(2 * std::numbers::pi * 180 * t) + 0.5 * std::sin(2 * std::numbers::pi * 360 * t)));
            }
        }
    }
    CaptureBuffer view() { return {.channels = channels, .frames = frames, .samples = pointers.data()}; }

    std::array<std::vector<float>, channels> planes;
    std::array<float*, channels> pointers{};
};

void PlainCopy(benchmark::State& state)
{
    Buffer source;
    source.fill(0);
    Buffer target;
    for (auto _ : state) {
        for (int channel = 0; channel < channels; ++channel)
            std::memcpy(target.pointers[std::size_t(channel)], source.pointers[std::size_t(channel)],
                        frames * sizeof(float));
        benchmark::DoNotOptimize(target.pointers[0][frames - 1]);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(PlainCopy);

void Hook(benchmark::State& state)
{
    const auto effect = CallMicrophoneEffect(state.range(0));
    const auto level = MicrophoneNoiseReduction(state.range(1));
    MicrophoneNoiseProcessor processor;
    processor.prepareCapture(48000, channels);
    processor.setLevel(level);
    {
        const std::lock_guard hold(processor.effects().lock());
        processor.effects().setControls({.effect = effect, .intensity = 1.0f});
    }
    Buffer buffer;
    int start = 0;
    // Past the fade-in, as the effect runs once chosen.
    for (int i = 0; i < 10; ++i, start += frames) {
        buffer.fill(start);
        processor.processCapture(buffer.view());
    }
    Buffer source;
    source.fill(start);
    for (auto _ : state) {
        // The copy is the baseline's work, so the difference is the processing's.
        for (int channel = 0; channel < channels; ++channel)
            std::memcpy(buffer.pointers[std::size_t(channel)], source.pointers[std::size_t(channel)],
                        frames * sizeof(float));
        processor.processCapture(buffer.view());
        benchmark::DoNotOptimize(buffer.pointers[0][frames - 1]);
        benchmark::ClobberMemory();
    }
}

void effectsAndLevels(benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgNames({"effect", "level"});
    // natural, radio, robot, dub, low pitch, high pitch at "normal"; natural at each level.
    for (int effect = 0; effect <= int(CallMicrophoneEffect::highPitch); ++effect)
        benchmark->Args({effect, int(MicrophoneNoiseReduction::normal)});
    for (const auto level :
         {MicrophoneNoiseReduction::off, MicrophoneNoiseReduction::low, MicrophoneNoiseReduction::high})
        benchmark->Args({0, int(level)});
    benchmark->Args({int(CallMicrophoneEffect::highPitch), int(MicrophoneNoiseReduction::high)});
}
BENCHMARK(Hook)->Apply(effectsAndLevels);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QCoreApplication>(argc, argv);
}
