// What a call's room costs to show its pictures: Alice's own camera at 1280 x 720 and four
// visitors' cameras at 640 x 360, each at 30 frames a second, in the mosaic of her window
// (CallRoomVisitors.h). The in-process room carries no media, so the benchmark hands each source's
// picture to the video sink of its output in the room, as the media layer does with what it decodes:
// one frame made per source beforehand, given again 30 times a second.
//
//     build/bench/bench_call_room_pictures
//     QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x900x24" build/bench/bench_call_room_pictures
//
// The figure: the process's CPU over 10 s of the machine's time, in percent of one core (target:
// 30 %), the window drawn offscreen by Qt Quick's software renderer, or on the display the
// environment names through the graphics stack. Baseline, from the same run and the same call: the same
// frames at the same pace handed to as many video sinks that no room shows.

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "CallRoomVisitors.h"
#include "PacedPictures.h"
#include "ZelvoChat/Platform/linux/LargeAllocations.h"

#include <QApplication>
#include <QStandardPaths>
#include <QVideoSink>

#include <cstdio>
#include <cstring>
#include <vector>

using namespace parlume;
using namespace parlume::testing;
using parlume::bench::Pictures;

namespace {

constexpr int visitors = 4;
constexpr int measuredSeconds = 10;

void BM_RoomPicturesBesideSinksShowingNothing(benchmark::State& state)
{
    for (auto _ : state) {
        bench::CallRoomVisitors call;
        if (!call.call()) {
            state.SkipWithError("the call did not connect");
            return;
        }
        QQuickWindow& window = call.alices().window();
        if (!call.until([&] { return testing::click(&window, QStringLiteral("Activer la caméra")); }) ||
            !call.until([&] { return call.alices().root().context().video.capture().cameraEnabled(); })) {
            state.SkipWithError("Alice's camera did not start");
            return;
        }
        for (int visitor = 0; visitor < visitors; ++visitor) {
            if (!call.arrive(visitor, true)) {
                state.SkipWithError("a visitor never reached Alice's room");
                return;
            }
        }
        const bool mosaic = testing::click(&window, QStringLiteral("Disposition des vidéos")) && call.until([&] {
            return testing::click(&window, QStringLiteral("Spliff screen"));
        }) && call.until([&] {
            return testing::drawnNamed(window, QStringLiteral("callMosaicTile")).size() == std::size_t(visitors + 1);
        });
        if (!mosaic) {
            state.SkipWithError("the mosaic did not show the five cameras");
            return;
        }
        std::vector<Pictures> shown;
        int shade = 40;
        for (const char* name : {"ownVideo", "remoteVideo"}) {
            const bool own = std::strcmp(name, "ownVideo") == 0;
            for (QQuickItem* output : testing::drawnNamed(window, QString::fromLatin1(name))) {
                if (auto* sink = output->property("videoSink").value<QVideoSink*>())
                    shown.push_back(bench::picturesOf(sink, own ? QSize(1280, 720) : QSize(640, 360), shade += 20));
            }
        }
        // Each camera's picture is drawn by every output the room shows it in.
        if (shown.size() < std::size_t(visitors + 1)) {
            const std::string why = "the room shows " + std::to_string(shown.size()) + " outputs for " +
                                    std::to_string(visitors + 1) + " cameras";
            state.SkipWithError(why.c_str());
            return;
        }
        std::vector<std::unique_ptr<QVideoSink>> detached;
        std::vector<Pictures> nowhere;
        for (const Pictures& pictures : shown) {
            detached.push_back(std::make_unique<QVideoSink>());
            nowhere.push_back({detached.back().get(), {pictures.frames[0], pictures.frames[1]}});
        }
        const double baseline = bench::cpuWhileShowing(nowhere, measuredSeconds);
        const double room = bench::cpuWhileShowing(shown, measuredSeconds);
        state.counters["room_percent"] = room;
        state.counters["baseline_percent"] = baseline;
        std::printf("one 1280x720 and four 640x360 cameras at 30 fps in the call room's mosaic (%zu outputs): %.1f %% "
                    "of one core (target 30 %%); baseline: the same frames to sinks no room shows, %.1f %%\n",
                    shown.size(), room, baseline);
    }
}
BENCHMARK(BM_RoomPicturesBesideSinksShowingNothing)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    // Drawn where the environment says (a display of its own under xvfb-run draws through the
    // graphics stack), offscreen by the software renderer otherwise.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return parlume::bench::runWindowBenchmarks(argc, argv, parlume::bench::WindowsDrawn::offscreen);
    zelvo::returnLargeAllocationsToTheSystem();
    QStandardPaths::setTestModeEnabled(true);
    return runBenchmarks<QApplication>(argc, argv);
}
