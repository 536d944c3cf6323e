// A picture attached to a problem report: a 24-megapixel camera JPEG made the report's PNG (what
// the form waits for before it shows the picture), beside decoding the same file whole. Targets:
// at most 700 ms and at most 200 MB of resident memory at its peak (the peak_MiB counter, measured
// on its own run after the timed pairs).

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "PairedTimes.h"
#include "ResidentMemory.h"

#include "ZelvoChat/Reports/ReportAttachments.h"
#include "support/EncodedImage.h"

#include <QGuiApplication>
#include <QImage>

#include <chrono>

using namespace parlume;
using Clock = std::chrono::steady_clock;

namespace {

QByteArray camera24MP()
{
    // 6000 × 4000 with gradients and edges, so the decoder has a photo's work to do.
    return testing::encodedImage(testing::photoLikeImage(6000, 4000), "jpeg");
}

void BM_ReportPNGOf24MPBesideWholeDecode(benchmark::State& state)
{
    static const QByteArray jpeg = camera24MP();
    bench::PairedTimes times;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        QByteArray png = zelvo::reportPNGData(jpeg);
        const auto t1 = Clock::now();
        QImage whole = QImage::fromData(jpeg, "jpeg");
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(png);
        benchmark::DoNotOptimize(whole);
        if (png.isEmpty() || whole.isNull()) state.SkipWithError("no picture");
        times.add(t1 - t0, t2 - t1);
    }
    times.report(state, 1e-3);
    const long before = bench::resetPeak();
    QByteArray png = zelvo::reportPNGData(jpeg);
    benchmark::DoNotOptimize(png);
    state.counters["peak_MiB"] = bench::peakAboveMiB(before);
}
BENCHMARK(BM_ReportPNGOf24MPBesideWholeDecode)->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runPairedBenchmarks<QGuiApplication>(
        argc, argv, {{"report PNG of a 24 MP JPEG", "BM_ReportPNGOf24MPBesideWholeDecode", 700}});
}
