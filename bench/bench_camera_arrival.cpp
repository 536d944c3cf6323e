// The camera arrival effect's cost: one frame of the overlay drawn over a 1280 × 720 tile, beside
// the tile drawn without it (target: at most 3 ms more a frame); and what a frame of the camera
// costs the thread that hands it over, when the copy drops it as too soon after the last one and
// when it takes it, beside a frame handed to nobody.

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ZelvoChat/Calls/CameraArrivalEffect.h"
#include "ZelvoChat/Calls/CameraArrivalVHS.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

namespace {

QImage camera()
{
    QImage image(1280, 720, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(image.rect(), QColor(40, 120, 60));
    painter.fillRect(QRect(400, 150, 480, 420), QColor(200, 160, 130));
    return image;
}

// The tile's own picture, as the view draws it every frame.
void drawTile(QPainter& painter, const QImage& picture)
{
    painter.drawImage(QRectF(0, 0, 1280, 720), picture);
}

void BM_TileWithoutTheEffect(benchmark::State& state)
{
    const QImage picture = camera();
    QImage canvas(1280, 720, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&canvas);
        drawTile(painter, picture);
        benchmark::DoNotOptimize(canvas.constBits());
    }
}
BENCHMARK(BM_TileWithoutTheEffect)->Unit(benchmark::kMillisecond);

// Across the four seconds: the blue, the bursts and the fading lines all take their turn.
void BM_TileWithTheEffect(benchmark::State& state)
{
    const QImage picture = camera();
    const QImage copy = picture.scaled(320, 180, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QImage canvas(1280, 720, QImage::Format_ARGB32_Premultiplied);
    double t = 0;
    for (auto _ : state) {
        QPainter painter(&canvas);
        drawTile(painter, picture);
        zelvo::CameraArrivalVHS::draw(painter, canvas.size(), t, copy);
        benchmark::DoNotOptimize(canvas.constBits());
        t = t + 1.0 / 24 >= zelvo::cameraarrival::duration ? 0 : t + 1.0 / 24;
    }
}
BENCHMARK(BM_TileWithTheEffect)->Unit(benchmark::kMillisecond);

void BM_FrameHandedToNobody(benchmark::State& state)
{
    const QImage picture = camera();
    const std::function<QImage()> upright = [&] { return picture; };
    for (auto _ : state)
        benchmark::DoNotOptimize(upright);
}
BENCHMARK(BM_FrameHandedToNobody)->Unit(benchmark::kMicrosecond);

void BM_FrameDroppedAsTooSoon(benchmark::State& state)
{
    parlume::ManualClock clock;
    zelvo::CameraArrivalFrames frames(clock);
    const QImage picture = camera();
    frames.offer([&] { return picture; });
    for (auto _ : state)
        benchmark::DoNotOptimize(frames.offer([&] { return picture; }));
}
BENCHMARK(BM_FrameDroppedAsTooSoon)->Unit(benchmark::kMicrosecond);

void BM_FrameTakenAndScaled(benchmark::State& state)
{
    parlume::ManualClock clock;
    zelvo::CameraArrivalFrames frames(clock);
    const QImage picture = camera();
    for (auto _ : state) {
        clock.advance(zelvo::CameraArrivalFrames::interval);
        benchmark::DoNotOptimize(frames.offer([&] { return picture; }));
    }
}
BENCHMARK(BM_FrameTakenAndScaled)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QGuiApplication>(argc, argv);
}
