// How soon a call's first picture shows in the floating video, on this machine. Run beside a
// server of its own:
//
//     tests/support/run-with-media-server.sh build/bench/bench_floating_video_first_frame
//
// Two applications composed as the entry point does (DesktopServices, the application object,
// their QML windows) in this process, on the loopback relay and the media server, in the test
// source mode (Bob's camera a moving test pattern at 640x360, 30 fps). Alice calls, Bob answers
// « Répondre avec caméra »; from the turn of the event loop where Alice's room is connected, her
// call goes on in the floating video, asked again at each turn until it has a picture to show (as
// the workspace's banner opens it with the room).
//
// The figure: the time from the room connected to the first of Bob's pictures in the floating
// video (target: 300 ms). Baseline, from the same call and the same instant: the time to the first
// of his pictures on the stage of Alice's call window. Each pair is one call, hung up afterwards.

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "PairedTimes.h"

#include "ZelvoChat/Calls/CallRoomViewModel.h"
#include "ZelvoChat/Calls/CallRoomWindows.h"
#include "ZelvoChat/Calls/VideoCallViewModel.h"
#include "ZelvoChat/Workspace/DesktopWorkspaceModel.h"
#include "ZelvoChat/Workspace/WorkspaceModel.h"
#include "support/MediaServerProfiles.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QVideoSink>

#include <chrono>
#include <optional>

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;

namespace {

// Whether an output named `name` in `window` shows a picture.
bool showsPicture(QQuickWindow& window, const QString& name)
{
    for (QQuickItem* output : drawnNamed(window, name)) {
        const auto* sink = output->property("videoSink").value<QVideoSink*>();
        if (sink && sink->videoFrame().isValid()) return true;
    }
    return false;
}

void BM_FirstPictureInTheFloatingVideoBesideTheCallWindow(benchmark::State& state)
{
    if (qEnvironmentVariableIsEmpty("ZELVO_MEDIA_SERVER")) {
        state.SkipWithError("no media server: run through tests/support/run-with-media-server.sh");
        return;
    }
    MediaServerProfiles calls;
    zelvo::VideoCallModel& alice = calls.video(*calls.alices);
    zelvo::VideoCallModel& bob = calls.video(*calls.bobs);
    zelvo::VideoCallViewModel* call = calls.alices->app().workspace()->layout()->call();
    bench::PairedTimes times;
    for (auto _ : state) {
        const QString audioCall = QStringLiteral("Appel audio"), answer = QStringLiteral("Répondre avec caméra");
        const bool rang =
            untilAtRealPace(
                calls.clock,
                [&] {
                    const QQuickItem* button = clickable(&calls.alices->window(), audioCall);
                    return button && button->isEnabled();
                },
                30s) &&
            click(&calls.alices->window(), audioCall) &&
            untilAtRealPace(
                calls.clock, [&] { return bob.sounds().ringing() && clickable(&calls.bobs->window(), answer); }, 30s) &&
            click(&calls.bobs->window(), answer);
        if (!rang) {
            state.SkipWithError("Bob's window does not ring");
            return;
        }
        if (!untilAtRealPace(
                calls.clock, [&] { return alice.context().room && !alice.context().connecting; }, 30s)) {
            state.SkipWithError("Alice's room never connected");
            return;
        }
        QElapsedTimer sinceConnected;
        sinceConnected.start();
        std::optional<qint64> floating, inWindow;
        const bool both = untilAtRealPace(
            calls.clock,
            [&] {
                QQuickWindow* panel = floatingVideoOf(call);
                if (!panel && call->room()) call->room()->windows()->showFloatingVideo();
                if (!floating && panel && showsPicture(*panel, QStringLiteral("floatingVideo")))
                    floating = sinceConnected.nsecsElapsed();
                if (!inWindow && showsPicture(calls.alices->window(), QStringLiteral("remoteVideo")))
                    inWindow = sinceConnected.nsecsElapsed();
                return floating && inWindow;
            },
            30s);
        if (!both) {
            state.SkipWithError(floating ? "Bob's pictures never reached Alice's call window"
                                         : "Bob's pictures never reached the floating video");
            return;
        }
        times.add(std::chrono::nanoseconds(*floating), std::chrono::nanoseconds(*inWindow));
        click(&calls.alices->window(), QStringLiteral("Raccrocher"));
        if (!untilAtRealPace(
                calls.clock,
                [&] {
                    return !alice.context().activeCallID() && !bob.context().activeCallID() && !floatingVideoOf(call);
                },
                30s)) {
            state.SkipWithError("the call did not end");
            return;
        }
        // Past the wait a call ended leaves before the next one rings.
        untilAtRealPace(
            calls.clock, [] { return false; }, 2s);
    }
    times.report(state, 1e-3);
}
BENCHMARK(BM_FirstPictureInTheFloatingVideoBesideTheCallWindow)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runPairedBenchmarks<QGuiApplication>(argc, argv,
                                                {{"room connected to the first picture in the floating video",
                                                  "BM_FirstPictureInTheFloatingVideoBesideTheCallWindow", 300}});
}
