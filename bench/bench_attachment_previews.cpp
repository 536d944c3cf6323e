// The pictures of the transcript. Each figure beside a baseline measured in the same run:
// - a 12-megapixel JPEG made a 1400-pixel preview (the work the bubble runs off the GUI thread),
//   beside decoding the same file whole as a naive view would; target p95 40 ms (the p95 counter);
// - a bubble whose preview is in the cache coming on screen (GUI-thread time: lookup, publishing
//   to the image provider, its properties), beside the cache lookup alone; target 1 ms;
// - one frame of a 960-pixel GIF decoded and scaled, as the frames object does for a frame not
//   in its cache, beside reading the same frame unscaled; target 15 ms;
// - the mosaics of 10,000 messages (one in three an album photo), beside copying the candidate
//   list; target 2 ms;
// - one looping GIF on screen with every frame already decoded (a warm cache): the process's CPU
//   over 3 s, beside the same window with the GIF held still (reduce motion); target under 5 % of
//   a core.

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "IdleCpu.h"
#include "PairedTimes.h"

#include "ZelvoChat/Attachments/AnimatedGIFView.h"
#include "ZelvoChat/Attachments/AttachmentBubbleModel.h"
#include "ZelvoChat/Attachments/AttachmentPreviewCache.h"
#include "ZelvoChat/Attachments/ThumbnailImage.h"
#include "ZelvoChat/Conversation/PhotoMosaics.h"
#include "support/EncodedImage.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include <chrono>

using namespace parlume;
using Clock = std::chrono::steady_clock;

namespace {

QByteArray cameraJPEG()
{
    // 4000 × 3000 with gradients and edges, so the decoder has a photo's work to do.
    return testing::encodedImage(testing::photoLikeImage(4000, 3000), "jpeg");
}

void BM_ThumbnailOf12MPBesideWholeDecode(benchmark::State& state)
{
    static const QByteArray jpeg = cameraJPEG();
    bench::PairedTimes times;
    std::vector<double> measured;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        auto preview = zelvo::thumbnailImage(jpeg, zelvo::AttachmentBubbleModel::previewPixelSize);
        const auto t1 = Clock::now();
        QImage whole = QImage::fromData(jpeg, "jpeg");
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(preview);
        benchmark::DoNotOptimize(whole);
        if (!preview || preview->width() != 1400) state.SkipWithError("no 1400-pixel preview");
        times.add(t1 - t0, t2 - t1);
        measured.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    times.report(state, 1e-3);
    state.counters["p95"] = bench::PairedTimes::quantile(measured, 0.95);
}
BENCHMARK(BM_ThumbnailOf12MPBesideWholeDecode)->Iterations(40)->Unit(benchmark::kMillisecond);

void BM_CachedBubbleBesideLookup(benchmark::State& state)
{
    ManualClock clock;
    zelvo::AttachmentPreviewCache cache(
        {.clock = &clock, .currentDate = [] { return QDateTime::currentDateTimeUtc(); }});
    zelvo::AttachmentBubbleStore store(
        {.download = [](MessageFile, QUuid, CancellationToken) -> QCoro::Task<AttachmentBytes> {
             co_return AttachmentBytes();
         },
         .cache = &cache});
    MessageFile file;
    file.name = QStringLiteral("photo.jpg");
    file.size = 1000;
    file.kind = MessageFile::Kind::image;
    file.key = QByteArray(32, 'k');
    QImage still(1400, 1050, QImage::Format_RGB32);
    still.fill(Qt::darkGreen);
    bench::PairedTimes times;
    for (auto _ : state) {
        const QUuid id = QUuid::createUuid();
        cache.insert(still, id, file, std::nullopt, cache.session());
        const auto t0 = Clock::now();
        zelvo::AttachmentBubbleModel* bubble = store.bubble(zelvo::AttachmentBubbleStore::key(id));
        bubble->setInput({.id = id, .file = file});
        bubble->setVisible(true);
        benchmark::DoNotOptimize(bubble->preview());
        benchmark::DoNotOptimize(bubble->mediaSize(400));
        const auto t1 = Clock::now();
        auto found = cache.image(id, file, std::nullopt);
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(found);
        if (!bubble->showsPreview()) state.SkipWithError("the cached still did not show");
        times.add(t1 - t0, t2 - t1);
        store.update({});
        cache.removeEntry(id);
    }
    times.report(state, 1e-3);
}
BENCHMARK(BM_CachedBubbleBesideLookup)->Iterations(300)->Unit(benchmark::kMillisecond);

void BM_GIFFrameAt960BesideUnscaledRead(benchmark::State& state)
{
    static const QByteArray gif = testing::animatedGIF(1200, 900, {0, 1, 2, 3});
    bench::PairedTimes times;
    for (auto _ : state) {
        const std::shared_ptr<zelvo::GIFFrames> frames = zelvo::GIFFrames::open(gif);
        const auto t0 = Clock::now();
        auto frame = frames->decode(0);
        const auto t1 = Clock::now();
        QBuffer buffer;
        buffer.setData(gif);
        buffer.open(QIODevice::ReadOnly);
        QImage raw = QImageReader(&buffer, "gif").read();
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(raw);
        if (!frame.image || frame.image->width() != 960) state.SkipWithError("no 960-pixel frame");
        times.add(t1 - t0, t2 - t1);
    }
    times.report(state, 1e-3);
}
BENCHMARK(BM_GIFFrameAt960BesideUnscaledRead)->Iterations(60)->Unit(benchmark::kMillisecond);

void BM_MosaicsOf10000BesideCopy(benchmark::State& state)
{
    std::vector<zelvo::ConversationMessage> messages(10'000);
    const QUuid author = QUuid::createUuid();
    QUuid album = QUuid::createUuid();
    for (std::size_t n = 0; n < messages.size(); ++n) {
        messages[n].id = QUuid::createUuid();
        messages[n].author = author;
        if (n % 3 != 0) continue;
        if (n % 9 == 0) album = QUuid::createUuid();
        MessageFile file;
        file.name = QStringLiteral("p.jpg");
        file.kind = MessageFile::Kind::image;
        file.album = PhotoAlbum{.id = album, .index = std::int64_t((n / 3) % 3), .count = 3};
        messages[n].content.file = file;
    }
    std::vector<const zelvo::ConversationMessage*> candidates;
    for (const auto& message : messages)
        if (message.content.file) candidates.push_back(&message);
    bench::PairedTimes times;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        auto mosaics = zelvo::PhotoMosaics::group(candidates);
        const auto t1 = Clock::now();
        auto copy = candidates;
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(mosaics);
        benchmark::DoNotOptimize(copy);
        times.add(t1 - t0, t2 - t1);
    }
    times.report(state, 1e-3);
}
BENCHMARK(BM_MosaicsOf10000BesideCopy)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_LoopingGIFCpuBesideStill(benchmark::State& state)
{
    // Eight frames of 480 × 360, 0.1 s each: the size a transcript shows.
    static const QByteArray gif = testing::animatedGIF(480, 360, {0, 1, 2, 3, 4, 5, 6, 7}, 10);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import ZelvoChat\nAnimatedGIFView { width: 480; height: 360 }\n",
                      QUrl(QStringLiteral("qrc:/ZelvoChat/BenchGIF.qml")));
    std::unique_ptr<QObject> made(component.createWithInitialProperties({{"data", gif}}));
    auto* gifView = qobject_cast<zelvo::AnimatedGIFView*>(made.get());
    if (!gifView) {
        state.SkipWithError(qPrintable(component.errorString()));
        return;
    }
    zelvo::AnimatedGIFView& view = *gifView;
    QQuickWindow window;
    window.resize(520, 400);
    view.setParentItem(window.contentItem());
    window.show();
    // Two loops untimed: every frame is decoded once and kept.
    idleCorePercent(std::chrono::milliseconds(2000));
    for (auto _ : state) {
        const int shownBefore = view.framesShown();
        const double playing = idleCorePercent(std::chrono::milliseconds(3000));
        const int shown = view.framesShown() - shownBefore;
        view.setReduceMotion(true);
        idleCorePercent(std::chrono::milliseconds(200));
        const double still = idleCorePercent(std::chrono::milliseconds(3000));
        view.setReduceMotion(false);
        idleCorePercent(std::chrono::milliseconds(500));
        state.counters["playing_percent"] = playing;
        state.counters["still_percent"] = still;
        std::printf("one looping GIF, warm (%d frames shown in 3 s): %.2f %% of a core; held still: %.2f %%; target "
                    "5 %%: %s\n",
                    shown, playing, still, playing < 5 ? "met" : "missed");
        if (shown < 20) state.SkipWithError("the GIF did not animate");
    }
}
BENCHMARK(BM_LoopingGIFCpuBesideStill)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runPairedBenchmarks<QGuiApplication>(argc, argv,
                                                {{"12 MP JPEG to 1400 px", "BM_ThumbnailOf12MPBesideWholeDecode", 40},
                                                 {"cached bubble on screen", "BM_CachedBubbleBesideLookup", 1},
                                                 {"GIF frame at 960 px", "BM_GIFFrameAt960BesideUnscaledRead", 15},
                                                 {"mosaics of 10,000", "BM_MosaicsOf10000BesideCopy", 2}});
}
