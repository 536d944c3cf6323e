// The red pointer through the media server, on this machine. Run beside a server of its own, the
// windows offscreen:
//
//     QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software \
//         tests/support/run-with-media-server.sh build/bench/bench_screen_pointer
//
// Two applications composed as the entry point does (DesktopServices, the application object,
// their QML windows) on the loopback relay and the media server, in the test source mode; Alice
// calls, Bob answers, Alice's room publishes a screen and Bob switches his pointer on. A move: Bob's
// pointer sent at a new spot of Alice's screen, timed until Alice's pointer model holds it there
// (Bob's checks and pace, the sealed lossy packet through the server, Alice's checks, her limit of
// moves a second); median and 95th percentile, target p95 100 ms. Baseline, in the same room and
// the same run: a bare data packet of a move's size, published by Bob's room and timed to its
// arrival in Alice's.

#include <benchmark/benchmark.h>

#include "BareDataTrip.h"
#include "BenchmarkMain.h"
#include "FollowingTheMachine.h"
#include "PairedTimes.h"

#include "ParlumeCore/Calls/ScreenPointerPacket.h"
#include "ParlumeCore/Codec/Json.h"
#include "ZelvoChat/Calls/CallRoomViewModel.h"
#include "ZelvoChat/Calls/CallScreenPointer.h"
#include "ZelvoChat/Calls/JanusMediaRoomClient.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Calls/VideoCallViewModel.h"
#include "ZelvoChat/Platform/PixelBuffer.h"
#include "ZelvoChat/Workspace/DesktopWorkspaceModel.h"
#include "ZelvoChat/Workspace/WorkspaceModel.h"
#include "support/MediaServerProfiles.h"

#include <QElapsedTimer>
#include <QGuiApplication>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

using namespace parlume;
using namespace parlume::testing;
using Clock = std::chrono::steady_clock;
using bench::followingTheMachine;
using namespace std::chrono_literals;

namespace {

constexpr int moves = 100;

double milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

void BM_PointerMoveAtTheSharerBesideABareDataPacket(benchmark::State& state)
{
    if (qEnvironmentVariableIsEmpty("ZELVO_MEDIA_SERVER")) {
        state.SkipWithError("no media server: run through tests/support/run-with-media-server.sh");
        return;
    }
    MediaServerProfiles call;
    if (!call.callAndAnswer(QStringLiteral("Répondre sans caméra"))) {
        state.SkipWithError("Alice and Bob are not in a call");
        return;
    }
    const auto alicesRoom = std::dynamic_pointer_cast<zelvo::JanusMediaRoom>(call.video(*call.alices).mediaRoom());
    const std::shared_ptr<zelvo::MediaRoom> bobsRoom = call.video(*call.bobs).mediaRoom();
    if (!alicesRoom || !bobsRoom) {
        state.SkipWithError("not in the media server's rooms");
        return;
    }
    const std::shared_ptr<zelvo::ScreenFrameInput> screen = runTask(alicesRoom->publishScreen());
    const QString alicesScreen = alicesRoom->localParticipant().identity.value_or(QString());
    const QString bob = bobsRoom->localParticipant().identity.value_or(QString());
    const auto sharedAtBobs = [&] {
        for (const zelvo::MediaScreenShare& share : bobsRoom->screenShares())
            if (share.owner == alicesScreen) return true;
        return false;
    };
    // The share's pictures, for its publication to go out: a small plain screen.
    const auto picture = std::make_shared<zelvo::MemoryPixelBuffer>(QSize(640, 360));
    const auto sharedWithPictures = [&] {
        if (screen) screen->push(picture);
        return sharedAtBobs();
    };
    if (!screen || !followingTheMachine(call.clock, sharedWithPictures, 30s)) {
        state.SkipWithError("Alice's screen never reached Bob's room");
        return;
    }
    zelvo::CallScreenPointer& bobsPointer = *call.bobs->app().workspace()->layout()->call()->room()->pointer();
    const zelvo::CallScreenPointer& alicesPointer =
        *call.alices->app().workspace()->layout()->call()->room()->pointer();
    bobsPointer.toggle();
    // The data channels open a while after the rooms do: moves are sent until one arrives.
    const auto warm = followingTheMachine(
        call.clock,
        [&] {
            bobsPointer.send(alicesScreen, 0.5, 0.5, false);
            return alicesPointer.positions().contains(bob);
        },
        30s);
    if (!warm) {
        state.SkipWithError("no move of Bob's ever reached Alice");
        return;
    }
    // A move's packet as it leaves, for the baseline.
    const QByteArray bare = encodeJson(*ScreenPointerPacket::make(alicesScreen, 0.123456, 0.654321, false, bob));
    std::vector<double> shown, trips;
    QElapsedTimer sinceSent;
    sinceSent.start();
    for (auto _ : state) {
        for (int move = 0; move < moves; ++move) {
            const double x = 0.1 + 0.8 * (move % 50) / 50.0;
            // Past Bob's pace of one move every 50 ms, on the machine's clock as the application's.
            while (sinceSent.elapsed() < 60)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            sinceSent.restart();
            const auto start = Clock::now();
            bobsPointer.send(alicesScreen, x, 0.5, false);
            const auto seen = followingTheMachine(
                call.clock,
                [&] {
                    const auto at = alicesPointer.positions().find(bob);
                    return at != alicesPointer.positions().end() && std::abs(at->second.packet.x - x) < 1e-6;
                },
                10s);
            const auto took = Clock::now() - start;
            const auto trip = bench::bareTrip(*bobsRoom, *alicesRoom, call.clock, bare, bench::Delivery::lossy);
            if (!seen || !trip) {
                state.SkipWithError(seen ? "the bare packet never arrived" : "Alice never saw Bob's move");
                return;
            }
            shown.push_back(milliseconds(took));
            trips.push_back(milliseconds(*trip));
        }
    }
    using bench::PairedTimes;
    const double p95 = PairedTimes::quantile(shown, 0.95);
    state.counters["p95_ms"] = p95;
    state.counters["median_ms"] = PairedTimes::quantile(shown, 0.5);
    state.counters["bare_p95_ms"] = PairedTimes::quantile(trips, 0.95);
    state.counters["bare_median_ms"] = PairedTimes::quantile(trips, 0.5);
    std::printf("Bob's pointer move kept at Alice's: median %.1f ms, p95 %.1f ms (target p95 <= 100 ms: %s); "
                "baseline, a bare data packet's trip in the same room: median %.1f ms, p95 %.1f ms; %zu moves\n",
                PairedTimes::quantile(shown, 0.5), p95, p95 <= 100 ? "met" : "MISSED",
                PairedTimes::quantile(trips, 0.5), PairedTimes::quantile(trips, 0.95), shown.size());
    std::fflush(stdout);
    alicesRoom->unpublishScreen();
}
BENCHMARK(BM_PointerMoveAtTheSharerBesideABareDataPacket)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QGuiApplication>(argc, argv);
}
