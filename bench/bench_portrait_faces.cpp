// The portrait tile's faces: one analysis of a 1280 × 720 camera picture (its copy of at most
// 384 pixels, turned grey, through the built-in detector; target: at most 20 ms), and what a frame
// costs the thread that hands it over, when the renderer drops it and when it takes it (target: at
// most 50 µs), beside a frame handed to nobody.

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ZelvoChat/Calls/PortraitFaceRenderer.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

namespace {

QImage camera()
{
    QImage image(1280, 720, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(image.rect(), QColor(40, 120, 60));
    painter.setBrush(QColor(200, 160, 130));
    painter.drawEllipse(QRect(500, 150, 280, 380));
    return image;
}

void BM_OneFaceAnalysis(benchmark::State& state)
{
    zelvo::PortraitFaceRenderer renderer(parlume::ContinuousClock::system(), zelvo::frontalFaceDetector(), {});
    const QImage picture = camera();
    renderer.analyse(picture); // the detector is made on the first one
    for (auto _ : state)
        benchmark::DoNotOptimize(renderer.analyse(picture));
}
BENCHMARK(BM_OneFaceAnalysis)->Unit(benchmark::kMillisecond);

void BM_FrameHandedToNobody(benchmark::State& state)
{
    const QImage picture = camera();
    for (auto _ : state) {
        QImage shared = picture;
        benchmark::DoNotOptimize(shared);
    }
}
BENCHMARK(BM_FrameHandedToNobody)->Unit(benchmark::kMicrosecond);

void BM_FrameDroppedByTheRenderer(benchmark::State& state)
{
    parlume::ManualClock clock;
    zelvo::PortraitFaceRenderer renderer(clock, [](const QImage&) { return std::vector<QRectF>{}; }, {});
    const QImage picture = camera();
    renderer.offer(picture);
    renderer.waitForAnalysis();
    for (auto _ : state)
        benchmark::DoNotOptimize(renderer.offer(picture));
}
BENCHMARK(BM_FrameDroppedByTheRenderer)->Unit(benchmark::kMicrosecond);

// Only the handing over is timed: the analysis it starts is waited for outside the timing.
void BM_FrameTakenByTheRenderer(benchmark::State& state)
{
    parlume::ManualClock clock;
    zelvo::PortraitFaceRenderer renderer(clock, [](const QImage&) { return std::vector<QRectF>{}; }, {});
    const QImage picture = camera();
    for (auto _ : state) {
        clock.advance(zelvo::PortraitFaceRenderer::interval);
        benchmark::DoNotOptimize(renderer.offer(picture));
        state.PauseTiming();
        renderer.waitForAnalysis();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FrameTakenByTheRenderer)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QGuiApplication>(argc, argv);
}
