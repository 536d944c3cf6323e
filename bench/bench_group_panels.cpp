// The group panels. Each figure beside a baseline measured in the same run:
// - the group image made from a 4000 × 3000 photo (decoded with its orientation, scaled to 128
//   pixels, encoded until it fits in 8 KiB), run off the main thread and awaited there, beside
//   decoding the same file at full size; target 150 ms;
// - one keystroke of the new chat panel's search over 2,000 contacts (the filter and the
//   difference applied to the rows), beside a plain case-insensitive containment test of the same
//   text over the same names; target 5 ms.

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "PairedTimes.h"

#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/GroupViews/GroupIconThumbnail.h"
#include "ZelvoChat/GroupViews/NewChatModel.h"
#include "support/DirectoryStart.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <chrono>

using namespace parlume;
using namespace parlume::testing;
using Clock = std::chrono::steady_clock;

namespace {

// A photo-like JPEG of 4000 × 3000 pixels: gradients with noise, stored with an orientation tag.
QString photoFile(const QTemporaryDir& folder)
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    QRandomGenerator random(11);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int noise = static_cast<int>(random.bounded(24));
            line[x] = qRgb((x / 16 + noise) % 256, (y / 12 + noise) % 256, ((x + y) / 28) % 256);
        }
    }
    const QString path = folder.filePath(QStringLiteral("photo.jpg"));
    QImageWriter writer(path, "jpeg");
    writer.setQuality(90);
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    writer.write(image);
    return path;
}

void BM_GroupImageFrom4000x3000BesideFullDecode(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString path = photoFile(folder);
    bench::PairedTimes times;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const QByteArray thumbnail = runTask(zelvo::GroupIconThumbnail::fromFileDetached(path));
        const auto t1 = Clock::now();
        QImageReader reader(path);
        reader.setAllocationLimit(256);
        const QImage full = reader.read();
        const auto t2 = Clock::now();
        if (thumbnail.size() > zelvo::GroupIconThumbnail::maximumBytes || full.isNull()) {
            state.SkipWithError("no thumbnail");
            return;
        }
        times.add(t1 - t0, t2 - t1);
    }
    times.report(state, 1e-3);
}
BENCHMARK(BM_GroupImageFrom4000x3000BesideFullDecode)->Unit(benchmark::kMillisecond)->Iterations(30);

const QStringList firstNames{"Élodie",  "Bastien", "Zoé",   "Anouk", "Marc", "Yann",  "Chloé",
                             "Étienne", "Inès",    "Louis", "Manon", "Noé",  "Sarah", "Éric"};

void BM_SearchKeystrokeOver2000BesideContainment(benchmark::State& state)
{
    DirectoryParts parts;
    auto settings = ConversationSettings::fromConfiguration(alice().configuration(QStringLiteral("https://r.fr")));
    QStringList names;
    for (int i = 0; i < 2000; ++i) {
        const QString name = firstNames[i % firstNames.size()] + QStringLiteral(" %1").arg(i);
        names.push_back(name);
        settings.contacts.push_back({QUuid::createUuid(), DeviceIdentity().publicKeyText(), name, {}, {}});
    }
    storeAccount(parts.secrets, alice().identity, settings);
    auto directory = startDirectory(parts.environment());
    zelvo::NewChatModel panel(*directory, {.onCreate = [](QUuid) {}, .closePanel = [] {}});
    // Typing "eti", then taking it back, over and over: each step is one keystroke.
    const QStringList steps{"e", "et", "eti", "et", "e", ""};
    bench::PairedTimes times;
    int step = 0;
    for (auto _ : state) {
        const QString text = steps[step++ % steps.size()];
        const auto t0 = Clock::now();
        panel.setContactSearch(text);
        const auto t1 = Clock::now();
        int found = 0;
        for (const QString& name : names)
            found += name.contains(text, Qt::CaseInsensitive) ? 1 : 0;
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(found);
        times.add(t1 - t0, t2 - t1);
    }
    times.report(state, 1e-3);
}
BENCHMARK(BM_SearchKeystrokeOver2000BesideContainment)->Unit(benchmark::kMillisecond)->Iterations(600);

} // namespace

int main(int argc, char** argv)
{
    return runPairedBenchmarks<QGuiApplication>(
        argc, argv,
        {{"group image from 4000 x 3000", "BM_GroupImageFrom4000x3000BesideFullDecode", 150},
         {"keystroke over 2,000", "BM_SearchKeystrokeOver2000BesideContainment", 5}});
}
