// What the floating video of a call costs: Alice's and Bob's applications in this process on the
// loopback relay, their call in the in-process media room (CallRoomVisitors.h), a visitor with a
// camera in it, so that the floating video and the camera wall have a camera to show.
//
//     build/bench/bench_floating_video
//     xvfb-run -a -s "-screen 0 1280x900x24" build/bench/bench_floating_video
//
// Drawn offscreen by Qt Quick's software renderer, or on the display the environment names.
// The in-process room carries no media: the benchmark hands the visitor's picture (640 x 360) to the
// video sink the view shows it in, 30 times a second, as the media layer does with what it decodes.
//
// The figures:
// - the process's CPU over 10 s while the floating video shows those pictures, in percent of one
//   core (target: 10 %); baseline, from the same run and the same call: the same pictures at the
//   same pace on the stage of Alice's call room, the floating video closed; both once the camera's
//   arrival effect is over;
// - the resident set after 100 openings and closings of the floating video and of « Caméras de
//   l’appel » (the fixed-screen layout on Alice's screen), against the one after the first
//   (target: within 5 MB).

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "CallRoomVisitors.h"
#include "PacedPictures.h"
#include "ResidentMemory.h"
#include "ZelvoChat/Calls/CallPictureInPicture.h"
#include "ZelvoChat/Calls/CallRoomViewModel.h"
#include "ZelvoChat/Calls/CallRoomWindows.h"
#include "ZelvoChat/Calls/FixedCameraWall.h"
#include "ZelvoChat/Calls/VideoCallViewModel.h"
#include "ZelvoChat/Platform/linux/DesktopCallScreens.h"
#include "ZelvoChat/Workspace/DesktopWorkspaceModel.h"
#include "ZelvoChat/Workspace/WorkspaceModel.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVideoSink>

#include <cstdio>
#include <vector>

using namespace parlume;

namespace {

constexpr int measuredSeconds = 10;
constexpr int openings = 100;

// The window named `name` that shows `call` (Alice's and Bob's applications share the process).
QQuickWindow* callWindowNamed(const QObject* call, const char* name)
{
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->objectName() == QLatin1String(name) && window->isVisible() &&
            window->property("call").value<QObject*>() == call)
            return qobject_cast<QQuickWindow*>(window);
    }
    return nullptr;
}

// Any window named `name` of `call`, shown or kept hidden: none once the view destroyed it.
bool windowKept(const QObject* call, const char* name)
{
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->objectName() == QLatin1String(name) && window->property("call").value<QObject*>() == call)
            return true;
    }
    return false;
}

// The video sinks of the outputs named `name` in `window`.
std::vector<QVideoSink*> sinksIn(QQuickWindow& window, const QString& name, QQuickItem* within = nullptr)
{
    std::vector<QVideoSink*> sinks;
    for (QQuickItem* output : testing::drawnNamed(window, name)) {
        if (within && !within->isAncestorOf(output)) continue;
        if (auto* sink = output->property("videoSink").value<QVideoSink*>()) sinks.push_back(sink);
    }
    return sinks;
}

// Whether a camera's arrival effect still plays in any window: it redraws its views for their first
// seconds, the floating video's, the stage's and the tiles' of both applications.
bool arrivalEffectPlays()
{
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        auto* quick = qobject_cast<QQuickWindow*>(window);
        if (quick && quick->isVisible() && !testing::drawnNamed(*quick, QStringLiteral("cameraArrivalEffect")).empty())
            return true;
    }
    return false;
}

// Alice's call with Bob and a visitor whose camera is on; her call's view model once there.
zelvo::VideoCallViewModel* callWithACamera(benchmark::State& state, bench::CallRoomVisitors& call)
{
    if (!call.call() || !call.arrive(0, true)) {
        state.SkipWithError("the call with the visitor's camera did not connect");
        return nullptr;
    }
    zelvo::VideoCallViewModel* model = call.alices().app().workspace()->layout()->call();
    if (!model || !model->room()) {
        state.SkipWithError("Alice's window shows no call room");
        return nullptr;
    }
    return model;
}

void BM_FloatingVideoPicturesBesideTheRoom(benchmark::State& state)
{
    for (auto _ : state) {
        bench::CallRoomVisitors call;
        zelvo::VideoCallViewModel* model = callWithACamera(state, call);
        if (!model) return;
        QQuickWindow& window = call.alices().window();
        std::vector<QVideoSink*> stage;
        call.until([&] {
            stage =
                sinksIn(window, QStringLiteral("remoteVideo"), testing::drawnOne(window, QStringLiteral("callStage")));
            return !stage.empty();
        });
        zelvo::CallRoomWindows& windows = *model->room()->windows();
        windows.showFloatingVideo();
        QQuickWindow* panel = nullptr;
        std::vector<QVideoSink*> floating;
        call.until([&] {
            panel = callWindowNamed(model, "floatingCallVideo");
            if (panel) floating = sinksIn(*panel, QStringLiteral("floatingVideo"));
            return !floating.empty();
        });
        if (stage.empty() || floating.empty()) {
            state.SkipWithError("no output shows the visitor's camera on the stage or in the floating video");
            return;
        }
        // Measured once the camera's arrival is over, as the baseline later is: the effect opened
        // with the floating video would otherwise count its redraws against the pictures.
        testing::processEventsUntil([] { return !arrivalEffectPlays(); });
        std::vector<bench::Pictures> inRoom, inPanel;
        for (QVideoSink* sink : floating)
            inPanel.push_back(bench::picturesOf(sink, QSize(640, 360), 60));
        // Where the time goes besides the floating video's own frames: those of Alice's window.
        int windowFrames = 0, panelFrames = 0;
        const QMetaObject::Connection countWindow =
            QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { ++windowFrames; });
        const QMetaObject::Connection countPanel =
            QObject::connect(panel, &QQuickWindow::frameSwapped, [&] { ++panelFrames; });
        const double measured = bench::cpuWhileShowing(inPanel, measuredSeconds);
        QObject::disconnect(countWindow);
        QObject::disconnect(countPanel);
        windows.closeFloatingVideo();
        call.until([&] { return !windowKept(model, "floatingCallVideo"); });
        for (QVideoSink* sink : stage)
            inRoom.push_back(bench::picturesOf(sink, QSize(640, 360), 60));
        int roomFrames = 0, idleFrames = 0;
        const QMetaObject::Connection countRoom =
            QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { ++roomFrames; });
        const double baseline = bench::cpuWhileShowing(inRoom, measuredSeconds);
        QObject::disconnect(countRoom);
        // And those her window draws with no picture coming at all.
        const QMetaObject::Connection countIdle =
            QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { ++idleFrames; });
        const double idle = bench::cpuWhileShowing({}, measuredSeconds);
        QObject::disconnect(countIdle);
        state.counters["floating_percent"] = measured;
        state.counters["baseline_percent"] = baseline;
        state.counters["idle_percent"] = idle;
        std::printf("a 640x360 camera at 30 fps in the floating video (%zu outputs): %.1f %% of one core (target "
                    "10 %%: %s); baseline: the same pictures on the call room's stage, %.1f %%; frames drawn in "
                    "%d s: %d by the floating video and %d by Alice's window meanwhile, %d by her window in the "
                    "baseline; with no pictures at all, %.1f %% and %d frames of her window\n",
                    floating.size(), measured, measured <= 10.0 ? "met" : "MISSED", baseline, measuredSeconds,
                    panelFrames, windowFrames, roomFrames, idle, idleFrames);
    }
}
BENCHMARK(BM_FloatingVideoPicturesBesideTheRoom)->Iterations(1)->Unit(benchmark::kSecond);

void BM_FloatingVideoAndWallOpeningsMemory(benchmark::State& state)
{
    for (auto _ : state) {
        bench::CallRoomVisitors call;
        zelvo::VideoCallViewModel* model = callWithACamera(state, call);
        if (!model) return;
        zelvo::CallRoomViewModel& room = *model->room();
        zelvo::CallRoomWindows& windows = *room.windows();
        const QScreen* screen = call.alices().window().screen();
        call.alices().store.setValue(zelvo::CallRoomWindows::fixedDisplayKey,
                                     zelvo::DesktopCallScreens::infoOf(*screen).identifier);
        // One opening and closing of each: both windows shown with the visitor's picture, then
        // destroyed.
        const auto openAndClose = [&] {
            windows.showFloatingVideo();
            room.setLayout(static_cast<int>(zelvo::CallVideoLayout::fixedScreen));
            const bool opened = call.until([&] {
                return callWindowNamed(model, "floatingCallVideo") && callWindowNamed(model, "cameraWallWindow");
            });
            windows.closeFloatingVideo();
            room.setLayout(static_cast<int>(zelvo::CallVideoLayout::mosaic));
            return opened && call.until([&] {
                return !windowKept(model, "floatingCallVideo") && !windowKept(model, "cameraWallWindow");
            });
        };
        if (!openAndClose()) {
            state.SkipWithError("the floating video and the camera wall did not open and close");
            return;
        }
        call.idleRound();
        const long first = bench::resetPeak();
        for (int i = 1; i < openings; ++i) {
            if (!openAndClose()) {
                state.SkipWithError("an opening of the floating video or the camera wall failed");
                return;
            }
        }
        call.idleRound();
        const long last = bench::resetPeak();
        const double grown = double(last - first) / 1024.0;
        state.counters["growth_MiB"] = grown;
        state.counters["first_MiB"] = double(first) / 1024.0;
        std::printf("resident set after %d openings and closings of the floating video and « Caméras de l’appel »: "
                    "%.1f MiB, %+.1f MiB beside %.1f MiB after the first (target within 5 MB: %s)\n",
                    openings, double(last) / 1024.0, grown, double(first) / 1024.0,
                    grown * 1.048576 <= 5.0 ? "met" : "MISSED");
    }
}
BENCHMARK(BM_FloatingVideoAndWallOpeningsMemory)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    return parlume::bench::runWindowBenchmarks(argc, argv);
}
