// The avatars' photos and leave marks. Each figure beside a baseline measured in the same run:
// - 300 avatar rows (150 photos, each on two rows) scrolled in a real list: the p99 of the frame
//   after each step beside a frame with nothing changed, and the decodes per photo; target p99
//   ≤ 16.7 ms and one decode per photo;
// - the GUI thread's part of showing those 300 rows' pictures (a key per photo; the decoding runs
//   on the views' loader thread), beside the landed avatar, which decoded each photo on the GUI
//   thread as its picture was made;
// - a warm lookup (the key of bytes already seen and their bitmap from memory), beside the landed
//   lookup, which computed the bytes' digest on every call; target ≤ 1 µs;
// - the 30-second tick over 500 avatars with absences in a window, beside 500 avatars without
//   absences, which do not follow it; target ≤ 2 ms.

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "FrameTimes.h"
#include "PairedTimes.h"

#include "ParlumeCore/Async/Guarded.h"
#include "ZelvoChat/Platform/PeerPicture.h"
#include "ZelvoChat/Profiles/AvatarLeaveTick.h"
#include "ZelvoChat/Profiles/AvatarPhotoCache.h"
#include "ZelvoChat/Profiles/AvatarPicture.h"
#include "ZelvoChat/Profiles/PeerImageProvider.h"
#include "support/TaskRunner.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QImageWriter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRandomGenerator>

#include <atomic>
#include <chrono>

using namespace parlume;
using namespace parlume::testing;
using Clock = std::chrono::steady_clock;
using zelvo::AvatarPicture;

namespace {

// A profile photo as the application sends it: 320 × 240, JPEG at quality 75, photo-like.
QByteArray profilePhoto(int seed)
{
    QImage image(320, 240, QImage::Format_RGB32);
    QRandomGenerator random{quint32(seed)};
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int noise = int(random.bounded(24));
            line[x] = qRgb((x / 2 + seed * 7 + noise) % 256, (y + seed * 13 + noise) % 256, ((x + y) / 3) % 256);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(75);
    writer.write(image);
    return bytes;
}

const std::vector<QByteArray>& photos()
{
    static const std::vector<QByteArray> all = [] {
        std::vector<QByteArray> made;
        for (int i = 0; i < 150; ++i)
            made.push_back(profilePhoto(i));
        return made;
    }();
    return all;
}

// A list of avatars in a window of its own, drawn by the application's avatar view.
struct AvatarList {
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QObject> list;
    QQuickItem* item = nullptr;
    QString error;

    AvatarList(const QVariantList& pictures, zelvo::AvatarPhotoCache* cache)
    {
        engine.addImageProvider(zelvo::PeerImageProvider::providerName, new zelvo::PeerImageProvider(cache));
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport QtQuick.Controls\nimport ZelvoChat\n"
                          "ListView { width: 310; height: 640; required property var pictures; model: pictures\n"
                          "  delegate: Item { required property var modelData; width: 310; height: 52\n"
                          "    ProfileAvatar { x: 8; y: 5; size: 42; picture: parent.modelData }\n"
                          "    Label { x: 60; y: 16; text: parent.modelData.name } }\n"
                          "}\n",
                          QUrl(QStringLiteral("qrc:/ZelvoChat/BenchAvatars.qml")));
        window.resize(310, 640);
        list.reset(component.createWithInitialProperties({{"pictures", pictures}}));
        if (!list) {
            error = component.errorString();
            return;
        }
        item = qobject_cast<QQuickItem*>(list.get());
        item->setParentItem(window.contentItem());
        window.show();
        processEventsUntil([&] { return window.isExposed(); });
    }
};

void BM_Scroll300AvatarRowsBesideStillFrame(benchmark::State& state)
{
    std::atomic<int> decodes = 0;
    zelvo::AvatarPhotoCache cache([&](const QByteArray& bytes, int side) {
        ++decodes;
        return zelvo::decodePeerPicture(bytes, side);
    });
    QVariantList pictures;
    for (int row = 0; row < 300; ++row) {
        const QByteArray& photo = photos()[size_t(row % 150)];
        cache.keyOf(photo);
        pictures.append(QVariant::fromValue(AvatarPicture::of(photo, QStringLiteral("Contact %1").arg(row))));
    }
    AvatarList view(pictures, &cache);
    if (!view.item) {
        state.SkipWithError(view.error.toUtf8().constData());
        return;
    }
    bench::scrollFrames(state, view.window, *view.item, 0, 26);
    state.counters["decodes_per_photo"] = double(decodes.load()) / 150;
}
BENCHMARK(BM_Scroll300AvatarRowsBesideStillFrame)->Iterations(1200)->Unit(benchmark::kMillisecond);

void BM_Show300AvatarPicturesBesideLandedDecode(benchmark::State& state)
{
    bench::PairedTimes times;
    int round = 0;
    for (auto _ : state) {
        // Bytes new to the process each round, as a first showing meets them.
        std::vector<QByteArray> fresh;
        for (int i = 0; i < 300; ++i) {
            QByteArray bytes = photos()[size_t(i % 150)];
            bytes.append(QByteArray::number(round * 1000 + i));
            fresh.push_back(bytes);
        }
        ++round;
        const auto t0 = Clock::now();
        for (const QByteArray& bytes : fresh)
            benchmark::DoNotOptimize(AvatarPicture::of(bytes, QStringLiteral("Zoé")));
        const auto t1 = Clock::now();
        for (const QByteArray& bytes : fresh) {
            benchmark::DoNotOptimize(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
            benchmark::DoNotOptimize(zelvo::decodePeerPicture(bytes, 192));
        }
        const auto t2 = Clock::now();
        times.add(t1 - t0, t2 - t1);
    }
    times.report(state, 1e-3);
}
BENCHMARK(BM_Show300AvatarPicturesBesideLandedDecode)->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_WarmLookupBesideLandedDigest(benchmark::State& state)
{
    zelvo::AvatarPhotoCache& cache = zelvo::AvatarPhotoCache::shared();
    const QByteArray photo = photos()[0];
    const QString key = cache.keyOf(photo);
    if (!cache.picture(key)) {
        state.SkipWithError("the photo did not decode");
        return;
    }
    QHash<QString, QImage> landed{{key, *cache.cached(key)}};
    bench::PairedTimes times;
    constexpr int rounds = 1000;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < rounds; ++i)
            benchmark::DoNotOptimize(cache.cached(cache.keyOf(photo)));
        const auto t1 = Clock::now();
        for (int i = 0; i < rounds; ++i)
            benchmark::DoNotOptimize(
                landed.value(QString::fromLatin1(QCryptographicHash::hash(photo, QCryptographicHash::Sha256).toHex())));
        const auto t2 = Clock::now();
        times.add((t1 - t0) / rounds, (t2 - t1) / rounds);
    }
    times.report(state, 1e-9);
}
BENCHMARK(BM_WarmLookupBesideLandedDigest)->Iterations(200)->Unit(benchmark::kMicrosecond);

void BM_TickOver500AvatarsBesideWithoutAbsences(benchmark::State& state)
{
    ManualClock clock;
    QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, QTimeZone::utc());
    const std::int64_t t = now.toSecsSinceEpoch();
    zelvo::AvatarLeaveTick& tick = zelvo::AvatarLeaveTick::shared();
    CancellationSource ticking;
    detach(tick.run(
        clock, [&] { return now; }, ticking.token()));
    QVariantList away, plain;
    for (int i = 0; i < 500; ++i) {
        // Absences of all kinds: past, running, to come, several each.
        std::vector<ProfilePresence::Absence> absences{
            {t - 86400 * (i % 5 + 1), t - 3600}, {t + 600 * (i % 7) - 1800, t + 86400}, {t + 86400 * 3, t + 86400 * 4}};
        away.append(QVariant::fromValue(AvatarPicture::of(std::nullopt, QStringLiteral("Contact %1").arg(i),
                                                          {.vacationPeriods = absences, .at = now})));
        plain.append(QVariant::fromValue(AvatarPicture::of(std::nullopt, QStringLiteral("Contact %1").arg(i))));
    }
    const auto grid = [](const QVariantList& pictures) {
        auto view = std::make_unique<QQmlEngine>();
        QQmlComponent component(view.get());
        component.setData(
            "import QtQuick\nimport ZelvoChat\n"
            "Item { required property var pictures; Repeater { model: parent.pictures\n"
            "  ProfileAvatar { required property var modelData; required property int index\n"
            "    x: (index % 25) * 34; y: Math.floor(index / 25) * 34; size: 32; picture: modelData } } }\n",
            QUrl(QStringLiteral("qrc:/ZelvoChat/BenchTick.qml")));
        std::unique_ptr<QObject> root(component.createWithInitialProperties({{"pictures", pictures}}));
        return std::pair{std::move(view), std::move(root)};
    };
    auto [awayEngine, awayRoot] = grid(away);
    if (!awayRoot) {
        state.SkipWithError("the avatars did not load");
        ticking.cancel();
        return;
    }
    // One tick: from the clock's step to every avatar's mark tested again.
    const auto oneTick = [&] {
        now = now.addSecs(30);
        const auto t0 = Clock::now();
        clock.advance(std::chrono::seconds(30));
        while (tick.seconds() != double(now.toSecsSinceEpoch()))
            QCoreApplication::processEvents();
        return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    };
    std::vector<double> withAbsences, without;
    for (auto _ : state)
        withAbsences.push_back(oneTick());
    awayRoot.reset();
    awayEngine.reset();
    auto [plainEngine, plainRoot] = grid(plain);
    for (size_t i = 0; i < withAbsences.size(); ++i)
        without.push_back(oneTick());
    state.counters["tick_ms"] = bench::PairedTimes::quantile(withAbsences, 0.5);
    state.counters["tick_p99_ms"] = bench::PairedTimes::quantile(withAbsences, 0.99);
    state.counters["baseline_ms"] = bench::PairedTimes::quantile(without, 0.5);
    plainRoot.reset();
    ticking.cancel();
}
BENCHMARK(BM_TickOver500AvatarsBesideWithoutAbsences)->Iterations(60)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QGuiApplication>(argc, argv);
}
