// A conversation's wallpaper in the running application, composed as the entry point does
// (DesktopServices, the application object, its QML window) on a loopback relay, its window at
// 2560 × 1440 showing a conversation of 1,000 messages. Each figure beside a baseline measured in
// the same run:
// - scrolling the transcript over a patterned preset (« Lagon », bubbles in repeat over its
//   gradient), from a scroll step to its frame on screen, beside the same scroll with no wallpaper,
//   the two taken in turns; target p99 16.7 ms;
// - a preset chosen (as a tile of the appearance page chooses it) to the first frame that draws it,
//   its motif decoded, beside a redraw of the wallpaper shown; the two taken in turns.
// Run it under Xvfb (xvfb-run) for the desktop's frames; elsewhere it renders offscreen.

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "FrameTimes.h"
#include "PairedTimes.h"
#include "ShownConversation.h"

#include "ZelvoChat/Transcript/WallpaperLayer.h"
#include "support/QuickItems.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QQuickItem>

#include <cstdio>
#include <memory>
#include <vector>

using namespace parlume;
using namespace parlume::testing;

namespace {

// Alice's application showing her conversation with Bob, its window at a large desktop's size.
struct Shown {
    Shown()
    {
        enrolAsFriends(relay, relay.address(), a, b);
        profile =
            bench::showingConversation(relay, clock, a, b, bench::conversationHistory(a, b, a, 1000, relay.now()));
        if (!profile) return;
        profile->window().resize(2560, 1440);
        drainEvents(5);
        bench::frameAfter(profile->window(), [] {});
        const auto lists = drawnNamed(profile->window(), QStringLiteral("transcript"));
        list = lists.empty() ? nullptr : lists.front();
    }
    void setWallpaper(const std::optional<QString>& wallpaper)
    {
        profile->directory().presentations().setWallpaper(wallpaper, b.id, false);
    }
    // The wallpaper behind the transcript once it draws the picture made from `source`; none else.
    QQuickItem* drawnFrom(const QUrl& source) const
    {
        QQuickItem* item = drawnOne(profile->window(), QStringLiteral("wallpaper"));
        return item && item->property("drawn").toBool() && item->property("source").toUrl() == source ? item : nullptr;
    }

    Relay relay;
    const TestDevice a = alice();
    const TestDevice b = bob();
    ManualClock clock;
    std::unique_ptr<DesktopProfile> profile;
    QQuickItem* list = nullptr;
};

void BM_ScrollOverPatternBesideNoWallpaper(benchmark::State& state)
{
    Shown view;
    if (!view.list) {
        state.SkipWithError("the conversation did not show");
        return;
    }
    std::vector<double> patterned, plain;
    double y = 0;
    const auto step = [&](std::vector<double>& into) {
        y += 37;
        const double end = view.list->property("contentHeight").toDouble() - view.list->height();
        if (y > end) y = 0;
        into.push_back(bench::frameAfter(view.profile->window(), [&] { view.list->setProperty("contentY", y); }));
    };
    for (auto _ : state) {
        view.setWallpaper(QStringLiteral("lagon"));
        bench::frameAfter(view.profile->window(), [] {});
        for (int i = 0; i < 20; ++i)
            step(patterned);
        view.setWallpaper(std::nullopt);
        bench::frameAfter(view.profile->window(), [] {});
        for (int i = 0; i < 20; ++i)
            step(plain);
    }
    const double p99 = bench::PairedTimes::quantile(patterned, 0.99);
    const double base = bench::PairedTimes::quantile(plain, 0.99);
    state.counters["p99_ms"] = p99;
    state.counters["median_ms"] = bench::PairedTimes::quantile(patterned, 0.5);
    state.counters["baseline_p99_ms"] = base;
    state.counters["baseline_median_ms"] = bench::PairedTimes::quantile(plain, 0.5);
    std::printf("Scroll over « Lagon » at 2560×1440: p99 %.1f ms (median %.1f) beside p99 %.1f ms (median %.1f) "
                "without a wallpaper (target p99 <= 16.7 ms: %s)\n",
                p99, bench::PairedTimes::quantile(patterned, 0.5), base, bench::PairedTimes::quantile(plain, 0.5),
                p99 <= 16.7 ? "met" : "MISSED");
    std::fflush(stdout);
}
BENCHMARK(BM_ScrollOverPatternBesideNoWallpaper)->Iterations(25)->Unit(benchmark::kMillisecond);

void BM_PresetChosenToDrawnBesideRedraw(benchmark::State& state)
{
    Shown view;
    if (!view.list) {
        state.SkipWithError("the conversation did not show");
        return;
    }
    const QString presets[] = {QStringLiteral("lagon"), QStringLiteral("nuit"), QStringLiteral("aurore"),
                               QStringLiteral("foret")};
    std::vector<double> chosen, redrawn;
    int next = 0;
    for (auto _ : state) {
        const QString preset = presets[next++ % 4];
        const QUrl motif = zelvo::WallpaperLayer::of(preset, std::nullopt, QString()).motif;
        QElapsedTimer timer;
        timer.start();
        bench::frameAfter(view.profile->window(), [&] { view.setWallpaper(preset); });
        // A picture not made in that frame is drawn in a later one: the time runs until then.
        for (int frames = 0; frames < 100 && !view.drawnFrom(motif); ++frames)
            bench::frameAfter(view.profile->window(), [] {});
        if (!view.drawnFrom(motif)) {
            state.SkipWithError("the preset's motif was never drawn");
            return;
        }
        chosen.push_back(double(timer.nsecsElapsed()) / 1e6);
        redrawn.push_back(bench::frameAfter(view.profile->window(), [&] { view.drawnFrom(motif)->update(); }));
    }
    const double p50 = bench::PairedTimes::quantile(chosen, 0.5);
    const double base = bench::PairedTimes::quantile(redrawn, 0.5);
    state.counters["median_ms"] = p50;
    state.counters["p99_ms"] = bench::PairedTimes::quantile(chosen, 0.99);
    state.counters["baseline_median_ms"] = base;
    std::printf("Preset chosen -> drawn at 2560×1440: median %.1f ms (p99 %.1f) beside a redraw of the one shown, "
                "median %.1f ms\n",
                p50, bench::PairedTimes::quantile(chosen, 0.99), base);
    std::fflush(stdout);
}
BENCHMARK(BM_PresetChosenToDrawnBesideRedraw)->Iterations(40)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return parlume::bench::runWindowBenchmarks(argc, argv);
}
