// The sound of a shared application as it leaves, per captured block of 1024 frames (48 kHz,
// stereo): mixed down, resampled to 24 kHz in 16-bit samples and cut into 960-byte frames, beside
// the resampling alone measured in the same run (the same blocks mixed down and through the same
// resampler at the same quality into floats, nothing framed nor converted).
//
//     build/bench/bench_shared_sound_encoder
//
// Target: at most 30 µs a block.

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"

#include "ZelvoChat/ScreenShare/SharedAudioEncoder.h"

#include <QCoreApplication>

#include <speex/speex_resampler.h>

#include <cmath>
#include <numbers>
#include <vector>

using namespace zelvo;

namespace {

constexpr int frames = 1024;
constexpr int channels = 2;

// A 1 kHz tone on the left, 1.5 kHz on the right, at a third of full scale.
std::vector<float> block()
{
    std::vector<float> samples(frames * channels);
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / 48000.0;
        samples[std::size_t(i) * 2] = float(0.3 * std::sin(2 * std::numbers::pi * 1000 * t));
        samples[std::size_t(i) * 2 + 1] = float(0.3 * std::sin(2 * std::numbers::pi * 1500 * t));
    }
    return samples;
}

void ResamplingAlone(benchmark::State& state)
{
    const std::vector<float> samples = block();
    std::vector<float> mixed(frames), out(frames / 2 + 1);
    int error = 0;
    SpeexResamplerState* resampler =
        speex_resampler_init(1, SharedAudioEncoder::inputRate, SharedAudioEncoder::outputRate,
                             SharedAudioEncoder::resamplingQuality, &error);
    if (!resampler) {
        state.SkipWithError("no resampler");
        return;
    }
    for (auto _ : state) {
        for (int i = 0; i < frames; ++i)
            mixed[std::size_t(i)] = (samples[std::size_t(i) * 2] + samples[std::size_t(i) * 2 + 1]) / 2;
        spx_uint32_t taken = frames;
        spx_uint32_t given = spx_uint32_t(out.size());
        speex_resampler_process_float(resampler, 0, mixed.data(), &taken, out.data(), &given);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    speex_resampler_destroy(resampler);
}
BENCHMARK(ResamplingAlone);

void EncoderBlock(benchmark::State& state)
{
    const std::vector<float> samples = block();
    qsizetype sent = 0;
    SharedAudioEncoder encoder({[] { return true; },
                                [&sent](const QByteArray& frame) {
                                    sent += frame.size();
                                    return true;
                                }});
    for (auto _ : state) {
        encoder.encode(samples.data(), frames, channels, SharedAudioEncoder::inputRate);
        benchmark::DoNotOptimize(sent);
    }
    state.counters["frames sent"] = double(sent / SharedAudioEncoder::frameBytes);
}
BENCHMARK(EncoderBlock);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QCoreApplication>(argc, argv);
}
