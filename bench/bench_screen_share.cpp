// The screen share's crop of a 2560 × 1440 window to 2000 × 1200, which every captured frame of a
// window share goes through (target 1.5 ms a frame), and the uncut frame that must go on without a
// copy. Baseline from the same run: Qt's own copy of the same rectangle out of an image of the
// same size.

#include <QCoreApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "ZelvoChat/ScreenShare/SharedWindowCropper.h"

namespace {

void BM_CropTo2000x1200(benchmark::State& state)
{
    zelvo::SharedWindowCropper cropper;
    auto frame = std::make_shared<zelvo::MemoryPixelBuffer>(QSize(2560, 1440));
    zelvo::CapturedFrameInfo info;
    info.content = QRectF(280, 120, 2000, 1200);
    for (auto _ : state) {
        std::shared_ptr<zelvo::PixelBuffer> cut = cropper.crop(frame, info, false);
        benchmark::DoNotOptimize(cut);
    }
}
BENCHMARK(BM_CropTo2000x1200)->Unit(benchmark::kMillisecond);

void BM_UncutFrame(benchmark::State& state)
{
    zelvo::SharedWindowCropper cropper;
    auto frame = std::make_shared<zelvo::MemoryPixelBuffer>(QSize(2560, 1440));
    zelvo::CapturedFrameInfo info;
    for (auto _ : state) {
        std::shared_ptr<zelvo::PixelBuffer> same = cropper.crop(frame, info, false);
        if (same != frame) state.SkipWithError("an uncut frame was copied");
        benchmark::DoNotOptimize(same);
    }
}
BENCHMARK(BM_UncutFrame)->Unit(benchmark::kMicrosecond);

void BM_BaselineQImageCopy(benchmark::State& state)
{
    QImage image(2560, 1440, QImage::Format_ARGB32);
    image.fill(Qt::red);
    for (auto _ : state) {
        QImage cut = image.copy(280, 120, 2000, 1200);
        benchmark::DoNotOptimize(cut);
    }
}
BENCHMARK(BM_BaselineQImageCopy)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QCoreApplication>(argc, argv);
}
