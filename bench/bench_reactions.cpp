// The reaction stickers of a bubble. Each figure beside a baseline measured in the same run:
// - a paper sticker already drawn, taken from its cache, beside taking a picture out of a plain
//   hash; target 0.2 ms;
// - a paper sticker drawn for the first time (the border of eight shifted copies kept above the
//   alpha threshold, the emoji over it), beside drawing the emoji once with no border; target 5 ms;
// - the rows of 20 stickers laid out in a bubble 200 points wide, beside copying their sizes;
//   target 0.1 ms.

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "PairedTimes.h"

#include "ZelvoChat/Bubble/ReactionPaperGlyph.h"
#include "ZelvoChat/Bubble/ReactionStickerRows.h"

#include <QGuiApplication>
#include <QHash>
#include <QPainter>

#include <chrono>

using Clock = std::chrono::steady_clock;
using zelvo::ReactionPaperGlyph;

namespace {

const QStringList emojis{QStringLiteral("❤️"), QStringLiteral("😂"),    QStringLiteral("👍🏿"),
                         QStringLiteral("🎂"),      QStringLiteral("🤩"), QStringLiteral("😢")};

void BM_CachedPaperStickerBesideHashLookup(benchmark::State& state)
{
    ReactionPaperGlyph::clearCache();
    QHash<QString, QImage> plain;
    for (const QString& emoji : emojis) {
        (void)ReactionPaperGlyph::image({.symbol = emoji, .size = 30, .scale = 2});
        plain.insert(emoji, QImage(68, 68, QImage::Format_ARGB32_Premultiplied));
    }
    parlume::bench::PairedTimes times;
    int i = 0;
    for (auto _ : state) {
        const QString& emoji = emojis[i++ % emojis.size()];
        const auto t0 = Clock::now();
        QImage cached = ReactionPaperGlyph::image({.symbol = emoji, .size = 30, .scale = 2});
        const auto t1 = Clock::now();
        QImage looked = plain.value(emoji);
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(cached);
        benchmark::DoNotOptimize(looked);
        times.add(t1 - t0, t2 - t1);
    }
    times.report(state, 1e-3);
}
BENCHMARK(BM_CachedPaperStickerBesideHashLookup)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

void BM_FirstPaperStickerBesideOneDraw(benchmark::State& state)
{
    parlume::bench::PairedTimes times;
    int i = 0;
    for (auto _ : state) {
        const ReactionPaperGlyph::Key key{.symbol = emojis[i++ % emojis.size()], .size = 30, .scale = 2};
        const auto t0 = Clock::now();
        QImage drawn = ReactionPaperGlyph::render(key);
        const auto t1 = Clock::now();
        QImage plain(68, 68, QImage::Format_ARGB32_Premultiplied);
        plain.fill(Qt::transparent);
        {
            QPainter painter(&plain);
            painter.scale(2, 2);
            QFont font;
            font.setFamilies({QStringLiteral("Noto Color Emoji"), font.defaultFamily()});
            font.setPixelSize(30);
            painter.setFont(font);
            painter.drawText(QRectF(0, 0, 34, 34), Qt::AlignCenter, key.symbol);
        }
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(drawn);
        benchmark::DoNotOptimize(plain);
        times.add(t1 - t0, t2 - t1);
    }
    times.report(state, 1e-3);
}
BENCHMARK(BM_FirstPaperStickerBesideOneDraw)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_LayoutOf20StickersBesideCopy(benchmark::State& state)
{
    std::vector<QSizeF> sizes;
    for (int i = 0; i < 20; ++i)
        sizes.emplace_back(i % 4 == 0 ? 52 : 44, 44);
    const zelvo::ReactionStickerRows rows{.leftCount = 8, .gap = 2, .centerGap = 6};
    parlume::bench::PairedTimes times;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const QSizeF fitted = rows.sizeThatFits(sizes, 200);
        auto placed = rows.place(sizes, fitted.width());
        const auto t1 = Clock::now();
        auto copy = sizes;
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(placed);
        benchmark::DoNotOptimize(copy);
        times.add(t1 - t0, t2 - t1);
    }
    times.report(state, 1e-3);
}
BENCHMARK(BM_LayoutOf20StickersBesideCopy)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return runPairedBenchmarks<QGuiApplication>(argc, argv,
                                                {{"cached paper sticker", "BM_CachedPaperStickerBesideHashLookup", 0.2},
                                                 {"first paper sticker", "BM_FirstPaperStickerBesideOneDraw", 5},
                                                 {"layout of 20 stickers", "BM_LayoutOf20StickersBesideCopy", 0.1}});
}
