// Stickers. Each figure beside a baseline measured in the same run:
// - one built-in sticker's picture drawn at 512 pixels off the main thread, from the request on
//   the main thread to the picture back there, beside a round trip to the same thread pool that
//   draws nothing; target 10 ms;
// - opening the composer's drawer on its sticker tab (the 56 built-in stickers, in the account's
//   order), from the emoji button's toggle to the first frame with the tab on screen, beside a
//   frame with nothing changed; target 50 ms. Run it under Xvfb (xvfb-run) for the desktop's
//   frames; elsewhere it renders offscreen;
// - the search for inline stickers in 10,000 messages (one in twenty holds one), per message,
//   beside a bare scan of each for U+E007F; target 2 µs;
// - preparing the 56 catalogue stickers from the relay on loopback into an empty folder, each
//   fetched, checked and kept, beside reading and hashing the same 56 files (what sha256sum does);
//   target 500 ms.

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "FrameTimes.h"
#include "PairedTimes.h"

#include "ZelvoChat/Composer/ComposerMediaDrawer.h"
#include "ZelvoChat/Stickers/BuiltInSticker.h"
#include "ZelvoChat/Stickers/InlineSticker.h"
#include "ZelvoChat/Stickers/OptionalArtwork.h"
#include "ZelvoChat/Stickers/ShippedStickerArtwork.h"
#include "support/TaskRunner.h"
#include "support/TestRelay.h"

#include <QCoroFuture>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtConcurrent>

#include <chrono>
#include <cstdio>

using namespace parlume;
using namespace parlume::testing;
using Clock = std::chrono::steady_clock;

namespace {

QCoro::Task<QImage> drawnOffTheMainThread(QString id)
{
    QFuture<QImage> drawing = QtConcurrent::run([id] { return zelvo::BuiltInSticker::previewImage(id, 512); });
    QImage image = co_await drawing;
    co_return image;
}

QCoro::Task<int> roundTrip()
{
    QFuture<int> trip = QtConcurrent::run([] { return 0; });
    const int nothing = co_await trip;
    co_return nothing;
}

void BM_StickerPictureOffTheMainThreadBesideRoundTrip(benchmark::State& state)
{
    std::size_t next = 0;
    bench::PairedTimes times;
    for (auto _ : state) {
        const QString id = zelvo::BuiltInSticker::id(zelvo::BuiltInSticker::table()[next++ % 56]);
        const auto t0 = Clock::now();
        const QImage image = runTask(drawnOffTheMainThread(id));
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(runTask(roundTrip()));
        const auto t2 = Clock::now();
        if (image.width() != 512) state.SkipWithError("the sticker was not drawn");
        times.add(t1 - t0, t2 - t1);
    }
    times.report(state, 1e-3);
}
BENCHMARK(BM_StickerPictureOffTheMainThreadBesideRoundTrip)->Iterations(200)->Unit(benchmark::kMillisecond);

void BM_OpenStickerDrawerBesideStillFrame(benchmark::State& state)
{
    QQmlEngine engine;
    engine.addImageProvider(zelvo::StickerImageProvider::name, new zelvo::StickerImageProvider);
    zelvo::ComposerMediaDrawer drawer;
    drawer.setStickerTab(true);
    drawer.setSendSticker([](QString) {});
    drawer.setInputs({.canSendSticker = true});
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport QtQuick.Controls\nimport ZelvoChat\n"
                      "Item { id: root; width: 700; height: 640; required property ComposerMediaDrawer drawer\n"
                      "  EmojiStickerDrawer { drawer: root.drawer; y: 200 }\n"
                      "}\n",
                      QUrl(QStringLiteral("qrc:/ZelvoChat/BenchStickerDrawer.qml")));
    QQuickWindow window;
    window.resize(700, 640);
    std::unique_ptr<QObject> root(component.createWithInitialProperties({{"drawer", QVariant::fromValue(&drawer)}}));
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        state.SkipWithError("the drawer did not load");
        return;
    }
    qobject_cast<QQuickItem*>(root.get())->setParentItem(window.contentItem());
    window.show();
    processEventsUntil([&] { return window.isExposed(); });
    bench::PairedTimes times;
    for (auto _ : state) {
        drawer.close();
        bench::frameAfter(window, [] {});
        const double open = bench::frameAfter(window, [&] { drawer.toggle(); });
        const double still = bench::frameAfter(window, [] {});
        times.add(std::chrono::duration<double, std::milli>(open), std::chrono::duration<double, std::milli>(still));
    }
    times.report(state, 1e-3);
}
BENCHMARK(BM_OpenStickerDrawerBesideStillFrame)->Iterations(40)->Unit(benchmark::kMillisecond);

void BM_InlineStickerSearchBesideBareScan(benchmark::State& state)
{
    std::vector<QString> messages;
    const QString sticker = zelvo::InlineSticker::all()[3].encodedText();
    for (int i = 0; i < 10'000; ++i) {
        QString text = QStringLiteral("Message %1 : on se retrouve à la gare vers dix-huit heures, d’accord ?").arg(i);
        if (i % 20 == 0) text += QLatin1Char(' ') + sticker;
        messages.push_back(text);
    }
    const QString terminator = QString::fromUcs4(&zelvo::InlineSticker::cancelTag, 1);
    bench::PairedTimes times;
    for (auto _ : state) {
        std::size_t found = 0;
        const auto t0 = Clock::now();
        for (const QString& text : messages)
            found += zelvo::InlineSticker::occurrences(text).size();
        const auto t1 = Clock::now();
        std::size_t marked = 0;
        for (const QString& text : messages)
            marked += text.contains(terminator) ? 1 : 0;
        const auto t2 = Clock::now();
        if (found != 500 || marked != 500) state.SkipWithError("the stickers were not all found");
        times.add((t1 - t0) / 10'000.0, (t2 - t1) / 10'000.0);
    }
    times.report(state, 1e-6);
}
BENCHMARK(BM_InlineStickerSearchBesideBareScan)->Iterations(30)->Unit(benchmark::kMicrosecond);

void BM_PrepareStickersBesideHashingTheFiles(benchmark::State& state)
{
    const auto catalog = zelvo::OptionalArtwork::shippedCatalog();
    if (!catalog) {
        state.SkipWithError("no catalogue");
        return;
    }
    TestRelay::Options options;
    options.artworkFolder = ZELVO_ARTWORK_FILES;
    TestRelay relay(options);
    bench::PairedTimes times;
    for (auto _ : state) {
        QTemporaryDir kept;
        zelvo::OptionalArtwork artwork(
            {.directory = kept.path(), .relay = QUrl(relay.address()), .catalog = catalog, .media = std::nullopt});
        const auto t0 = Clock::now();
        runTask(artwork.prepareStickers());
        const auto t1 = Clock::now();
        std::size_t matched = 0;
        for (const auto& [id, asset] : catalog->stickers) {
            QFile file(QDir(QStringLiteral(ZELVO_ARTWORK_FILES)).filePath(*asset.storedName()));
            if (!file.open(QIODevice::ReadOnly)) continue;
            QCryptographicHash hash(QCryptographicHash::Sha256);
            hash.addData(&file);
            matched += QString::fromLatin1(hash.result().toHex()) == asset.sha256 ? 1 : 0;
        }
        const auto t2 = Clock::now();
        if (artwork.stickerRevision() != 1 || matched != catalog->stickers.size())
            state.SkipWithError("the stickers were not all prepared");
        times.add(t1 - t0, t2 - t1);
    }
    times.report(state, 1e-3);
}
BENCHMARK(BM_PrepareStickersBesideHashingTheFiles)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runPairedBenchmarks<QGuiApplication>(
        argc, argv,
        {{"a sticker picture drawn off the main thread", "BM_StickerPictureOffTheMainThreadBesideRoundTrip", 10},
         {"the sticker drawer opened", "BM_OpenStickerDrawerBesideStillFrame", 50},
         {"inline stickers searched in one message (µs)", "BM_InlineStickerSearchBesideBareScan", 2},
         {"56 stickers prepared from the relay", "BM_PrepareStickersBesideHashingTheFiles", 500}});
}
