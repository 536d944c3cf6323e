// An own wallpaper picture as « Choisir une image… » takes it: a 12-megapixel camera photo (4000 ×
// 3000 JPEG) turned upright, reduced to 1800 pixels a side, encoded under 780,000 bytes and stored,
// beside the baseline of the same run, QImageReader decoding the photo alone. The import runs off
// the main thread; the figure is how long the user waits for the picture to show.

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"

#include "ZelvoChat/Account/ChatWallpaper.h"
#include "support/EncodedImage.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QTemporaryDir>

namespace {

struct Photo {
    QTemporaryDir folder;
    QString path;
    Photo()
    {
        path = folder.filePath(QStringLiteral("photo.jpg"));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(parlume::testing::encodedImage(parlume::testing::photoLikeImage(4000, 3000), "jpeg"));
    }
};

Photo& photo()
{
    static Photo shared;
    return shared;
}

void BM_DecodeAlone(benchmark::State& state)
{
    for (auto _ : state) {
        QImageReader reader(photo().path);
        benchmark::DoNotOptimize(reader.read());
    }
}
BENCHMARK(BM_DecodeAlone)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ImportTwelveMegapixels(benchmark::State& state)
{
    const QString stored = QDir(photo().folder.path()).filePath(QStringLiteral("Wallpapers"));
    for (auto _ : state) {
        const QString name = zelvo::importWallpaperImage(stored, photo().path);
        state.PauseTiming();
        QFile::remove(zelvo::customWallpaperPath(stored, name));
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ImportTwelveMegapixels)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QGuiApplication>(argc, argv);
}
