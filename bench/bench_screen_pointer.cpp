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
//
// And in a group call of three (Alice, Bob, Carol): Alice shares, Bob points, and a move is timed
// until Carol's stage draws his marker at its spot of the share; the baseline's bare packet goes
// from Bob's room to Carol's.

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
#include "support/QuickItems.h"

#include <QElapsedTimer>
#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

using namespace parlume;
using namespace parlume::testing;
using Clock = std::chrono::steady_clock;
using bench::followingTheMachine;
using namespace std::chrono_literals;

namespace {

constexpr int moves = 100;
const QSize sharedPicture(640, 360);

double milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Alice's screen in her room, a small plain one whose pictures are pushed until every room of
// `viewers` lists it (its publication goes out with them).
struct AlicesScreen {
    std::shared_ptr<zelvo::ScreenFrameInput> input;
    QString participant;
};

std::optional<AlicesScreen> shareAlicesScreen(MediaServerProfiles& call, zelvo::JanusMediaRoom& alicesRoom,
                                              const std::vector<zelvo::MediaRoom*>& viewers)
{
    AlicesScreen screen{runTask(alicesRoom.publishScreen()),
                        alicesRoom.localParticipant().identity.value_or(QString())};
    const auto picture = std::make_shared<zelvo::MemoryPixelBuffer>(sharedPicture);
    const auto listedEverywhere = [&] {
        if (screen.input) screen.input->push(picture);
        return std::all_of(viewers.begin(), viewers.end(), [&](zelvo::MediaRoom* viewer) {
            const std::vector<zelvo::MediaScreenShare> shares = viewer->screenShares();
            return std::any_of(shares.begin(), shares.end(),
                               [&](const zelvo::MediaScreenShare& share) { return share.owner == screen.participant; });
        });
    };
    if (!screen.input || !followingTheMachine(call.clock, listedEverywhere, 30s)) return std::nullopt;
    return screen;
}

// Bob's pointer switched on and moved over Alice's screen, each move timed from its sending until
// `shownAt(x)` holds, beside a bare data packet of a move's size from Bob's room to `to`; the
// figures are printed under `where`. `betweenMoves` runs in the pause before each move, untimed
// (a stage shows a share only while its pictures come).
void timeMoves(
    benchmark::State& state, MediaServerProfiles& call, const QString& alicesScreen, zelvo::MediaRoom& bobsRoom,
    zelvo::MediaRoom& to, const std::function<bool(double)>& shownAt, const char* where,
    const std::function<void()>& betweenMoves = [] {})
{
    zelvo::CallScreenPointer& bobsPointer = *call.bobs->app().workspace()->layout()->call()->room()->pointer();
    const QString bob = bobsRoom.localParticipant().identity.value_or(QString());
    bobsPointer.toggle();
    // The data channels open a while after the rooms do: moves are sent until one arrives.
    const auto warm = followingTheMachine(
        call.clock,
        [&] {
            bobsPointer.send(alicesScreen, 0.5, 0.5, false);
            return shownAt(0.5);
        },
        30s);
    if (!warm) {
        state.SkipWithError("no move of Bob's was ever shown");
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
            betweenMoves();
            sinceSent.restart();
            const auto start = Clock::now();
            bobsPointer.send(alicesScreen, x, 0.5, false);
            const auto seen = followingTheMachine(
                call.clock, [&] { return shownAt(x); }, 10s);
            const auto took = Clock::now() - start;
            const auto trip = bench::bareTrip(bobsRoom, to, call.clock, bare, bench::Delivery::lossy);
            if (!seen || !trip) {
                state.SkipWithError(seen ? "the bare packet never arrived" : "Bob's move was never shown");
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
    std::printf("Bob's pointer move %s: median %.1f ms, p95 %.1f ms (target p95 <= 100 ms: %s); "
                "baseline, a bare data packet's trip in the same room: median %.1f ms, p95 %.1f ms; %zu moves\n",
                where, PairedTimes::quantile(shown, 0.5), p95, p95 <= 100 ? "met" : "MISSED",
                PairedTimes::quantile(trips, 0.5), PairedTimes::quantile(trips, 0.95), shown.size());
    std::fflush(stdout);
}

bool withMediaServer(benchmark::State& state)
{
    if (!qEnvironmentVariableIsEmpty("ZELVO_MEDIA_SERVER")) return true;
    state.SkipWithError("no media server: run through tests/support/run-with-media-server.sh");
    return false;
}

void BM_PointerMoveAtTheSharerBesideABareDataPacket(benchmark::State& state)
{
    if (!withMediaServer(state)) return;
    MediaServerProfiles call;
    if (!call.callAndAnswer(QStringLiteral("Répondre sans caméra"))) {
        state.SkipWithError("Alice and Bob are not in a call");
        return;
    }
    const auto alicesRoom = std::dynamic_pointer_cast<zelvo::JanusMediaRoom>(call.video(*call.alices).context().room);
    const std::shared_ptr<zelvo::MediaRoom> bobsRoom = call.video(*call.bobs).context().room;
    if (!alicesRoom || !bobsRoom) {
        state.SkipWithError("not in the media server's rooms");
        return;
    }
    const std::optional<AlicesScreen> screen = shareAlicesScreen(call, *alicesRoom, {bobsRoom.get()});
    if (!screen) {
        state.SkipWithError("Alice's screen never reached Bob's room");
        return;
    }
    const QString bob = bobsRoom->localParticipant().identity.value_or(QString());
    const zelvo::CallScreenPointer& alicesPointer =
        *call.alices->app().workspace()->layout()->call()->room()->pointer();
    const auto keptAtAlices = [&](double x) {
        const auto at = alicesPointer.positions().find(bob);
        return at != alicesPointer.positions().end() && std::abs(at->second.packet.x - x) < 1e-6;
    };
    timeMoves(state, call, screen->participant, *bobsRoom, *alicesRoom, keptAtAlices, "kept at Alice's");
    alicesRoom->unpublishScreen();
}
BENCHMARK(BM_PointerMoveAtTheSharerBesideABareDataPacket)->Iterations(1)->Unit(benchmark::kMillisecond);

// The group call of three: Alice shares, Bob points, and the move is timed until Carol's stage
// draws Bob's marker at its spot of the share (her checks, her pointer model, the view's binding of
// the marker over the fitted picture). The baseline's packet goes from Bob's room to Carol's.
void BM_PointerMoveToTheMarkerOfAThirdViewerBesideABareDataPacket(benchmark::State& state)
{
    if (!withMediaServer(state)) return;
    MediaServerProfiles call;
    const std::optional<zelvo::VerifiedGroup> group = call.startCarolsGroup();
    if (!group || !call.callTheGroup(*group)) {
        state.SkipWithError("Alice, Bob and Carol are not in a call");
        return;
    }
    const auto alicesRoom = std::dynamic_pointer_cast<zelvo::JanusMediaRoom>(call.video(*call.alices).context().room);
    const std::shared_ptr<zelvo::MediaRoom> bobsRoom = call.video(*call.bobs).context().room;
    const std::shared_ptr<zelvo::MediaRoom> carolsRoom = call.video(*call.carols).context().room;
    if (!alicesRoom || !bobsRoom || !carolsRoom) {
        state.SkipWithError("not in the media server's rooms");
        return;
    }
    const std::optional<AlicesScreen> screen = shareAlicesScreen(call, *alicesRoom, {bobsRoom.get(), carolsRoom.get()});
    if (!screen) {
        state.SkipWithError("Alice's screen never reached Bob's and Carol's rooms");
        return;
    }
    // Carol's stage draws the pointers over the share once its pictures come.
    const auto picture = std::make_shared<zelvo::MemoryPixelBuffer>(sharedPicture);
    const auto carolsSurface = [&]() -> QQuickItem* {
        QQuickItem* stage = drawnOne(call.carols->window(), QStringLiteral("callStage"));
        std::vector<QQuickItem*> surfaces;
        if (stage) drawnNamed(stage, QStringLiteral("screenPointerSurface"), surfaces);
        return surfaces.empty() ? nullptr : surfaces.front();
    };
    const auto picturesShown = [&] {
        screen->input->push(picture);
        return carolsSurface() != nullptr;
    };
    if (!followingTheMachine(call.clock, picturesShown, 30s)) {
        state.SkipWithError("Carol's stage never showed Alice's screen");
        return;
    }
    // The one marker on Carol's stage, its centre across the share fitted whole into the surface.
    const auto drawnAtCarols = [&](double x) {
        QQuickItem* shown = carolsSurface();
        if (!shown) return false;
        const QQuickItem& surface = *shown;
        std::vector<QQuickItem*> markers;
        drawnNamed(shown, QStringLiteral("screenPointerMarker"), markers);
        if (markers.size() != 1 || surface.width() <= 0) return false;
        const double scale =
            std::min(surface.width() / sharedPicture.width(), surface.height() / sharedPicture.height());
        const double across = (surface.width() - sharedPicture.width() * scale) / 2 + x * sharedPicture.width() * scale;
        const QQuickItem& marker = *markers.front();
        return std::abs(marker.x() + marker.width() / 2 - across) < 2.5;
    };
    timeMoves(state, call, screen->participant, *bobsRoom, *carolsRoom, drawnAtCarols, "drawn at Carol's",
              [&] { screen->input->push(picture); });
    alicesRoom->unpublishScreen();
}
BENCHMARK(BM_PointerMoveToTheMarkerOfAThirdViewerBesideABareDataPacket)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QGuiApplication>(argc, argv);
}
