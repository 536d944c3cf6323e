// The media test's detectors, as the media threads run them on every received picture and sound
// buffer, each beside a baseline measured in the same loop:
// - looking for the card in a 1920 × 1080 luma plane showing it, beside a sum of squares over
//   the same 25 bytes the match reads; target 2 µs a frame;
// - looking for the beep in 480 samples (10 ms at 48 kHz) that carry it, beside a sum of squares
//   over the same samples; target 5 µs a buffer.
// Neither allocates: the card's samples stand in a fixed array, the beep's recurrence in locals.

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "PairedTimes.h"

#include "ZelvoChat/Calls/ProbePattern.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>

namespace {

using namespace parlume;
using Clock = std::chrono::steady_clock;
constexpr int block = 1000;

const zelvo::ProbePattern& pattern()
{
    static const zelvo::ProbePattern shared(QUuid::fromString(QStringLiteral("{6f1c2a9e-33b1-4c0d-9d2e-5a7b8c9d0e1f}")),
                                            zelvo::ProbePattern::Variant::back);
    return shared;
}

void BM_CardMatchIn1080pBesideSumOfSquares(benchmark::State& state)
{
    const QByteArray card = *zelvo::probePicture(1920, 1080, pattern());
    const auto* luma = reinterpret_cast<const unsigned char*>(card.constData());
    bench::PairedTimes times;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < block; ++i)
            benchmark::DoNotOptimize(zelvo::ProbeDetector::matches(luma, 1920, 1080, 1920, 1, pattern()));
        const auto t1 = Clock::now();
        for (int i = 0; i < block; ++i) {
            unsigned sum = 0;
            for (int r = 0; r < 5; ++r)
                for (int c = 0; c < 5; ++c) {
                    const unsigned v = luma[(1080 * (2 * r + 1) / 10) * 1920 + 1920 * (2 * c + 1) / 10];
                    sum += v * v;
                }
            benchmark::DoNotOptimize(sum);
        }
        const auto t2 = Clock::now();
        times.add((t1 - t0) / block, (t2 - t1) / block);
    }
    times.report(state, 1e-6);
    std::printf("card match, 1920×1080: %.3f µs a frame beside %.3f µs for the sum of squares (target 2 µs: %s)\n",
                times.measuredMedian() * 1e6, state.counters["baseline"].value,
                times.measuredMedian() * 1e6 <= 2 ? "met" : "MISSED");
}
BENCHMARK(BM_CardMatchIn1080pBesideSumOfSquares)->Iterations(2000);

void BM_BeepCheckOf480SamplesBesideSumOfSquares(benchmark::State& state)
{
    const std::vector<float> beep = zelvo::probeToneSamples(pattern().low, pattern().high);
    const float* samples = beep.data() + 2400;
    bench::PairedTimes times;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < block; ++i)
            benchmark::DoNotOptimize(
                zelvo::ProbeDetector::carriesBeep(samples, 480, 48000, pattern().low, pattern().high));
        const auto t1 = Clock::now();
        for (int i = 0; i < block; ++i) {
            double sum = 0;
            for (int k = 0; k < 480; ++k)
                sum += double(samples[k]) * samples[k];
            benchmark::DoNotOptimize(sum);
        }
        const auto t2 = Clock::now();
        times.add((t1 - t0) / block, (t2 - t1) / block);
    }
    times.report(state, 1e-6);
    std::printf("beep check, 480 samples: %.3f µs a buffer beside %.3f µs for the sum of squares (target 5 µs: %s)\n",
                times.measuredMedian() * 1e6, state.counters["baseline"].value,
                times.measuredMedian() * 1e6 <= 5 ? "met" : "MISSED");
}
BENCHMARK(BM_BeepCheckOf480SamplesBesideSumOfSquares)->Iterations(2000);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QCoreApplication>(argc, argv);
}
