// How soon a window dropped onto the floating video reaches the other side, on this machine. Run
// on a desktop of its own beside a server of its own, with the test's window program built:
//
//     tests/support/run-with-media-server.sh tests/support/run-on-desktop.sh \
//         build/bench/bench_floating_drop_first_frame build/tests/shared_window_program
//
// Alice and Bob in a call through the media server, in the test source mode; Alice's call floats
// on the right monitor beside another program's window of 320 × 240. The user's drag is real
// pointer presses and moves (the X server's test extension): the window grabbed by its title bar,
// carried by the window manager over the floating video and let go there. Timed from the release
// until Bob's stage shows the window's first picture: the press watch's release, the drop's
// decision, the window's capture started, the share's publication, its join, ICE and DTLS, Bob's
// subscription and the first key frame sealed, opened and decoded. The window put back runs beside.
//
// Baseline, from the same call: the same window shared from the floating video's own list (its
// row dropped, as « Glisser une fenêtre dans la vidéo flottante » does), timed from the drop until
// Bob's first picture. Each pair shares and stops the window twice; each pair is printed as it comes.

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "PairedTimes.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QScreen>
#include <QVideoSink>

#include <chrono>
#include <cstdio>
#include <optional>

#include "ZelvoChat/Calls/CallRoomViewModel.h"
#include "ZelvoChat/Calls/CallRoomWindows.h"
#include "ZelvoChat/Calls/FloatingCallChromeModel.h"
#include "ZelvoChat/Calls/FloatingCallSharing.h"
#include "ZelvoChat/Calls/FloatingDesktopWindowDrop.h"
#include "ZelvoChat/Calls/VideoCallViewModel.h"
#include "ZelvoChat/ScreenShare/ScreenShareControlsModel.h"
#include "ZelvoChat/Workspace/DesktopWorkspaceModel.h"
#include "ZelvoChat/Workspace/WorkspaceModel.h"
#include "support/DesktopPointer.h"
#include "support/MediaServerProfiles.h"

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;

namespace {

const QSize windowSize(320, 240);

// Whether Bob's stage shows a picture of the shared window.
bool bobSeesTheWindow(DesktopProfile& bob)
{
    QQuickItem* stage = drawnOne(bob.window(), QStringLiteral("callStage"));
    if (!stage || !stage->property("tile").value<zelvo::CallRoomTile>().isScreen) return false;
    std::vector<QQuickItem*> outputs;
    drawnNamed(stage, QStringLiteral("remoteVideo"), outputs);
    for (QQuickItem* output : outputs) {
        const auto* sink = output->property("videoSink").value<QVideoSink*>();
        if (sink && sink->videoFrame().isValid() && sink->videoFrame().size() == windowSize) return true;
    }
    return false;
}

QString windowProgram;

void BM_DroppedWindowToItsFirstPictureAtTheOtherSide(benchmark::State& state)
{
    if (qEnvironmentVariableIsEmpty("ZELVO_MEDIA_SERVER") || windowProgram.isEmpty()) {
        state.SkipWithError("run through tests/support/run-with-media-server.sh and run-on-desktop.sh, "
                            "the window program as argument");
        return;
    }
    std::shared_ptr<zelvo::DesktopWindowList> desktop = zelvo::desktopWindowList();
    QScreen* right = nullptr;
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->name() == u"droite") right = screen;
    if (!desktop || !right) {
        state.SkipWithError("no desktop of two monitors");
        return;
    }
    const QRect place = right->geometry();
    QProcess program;
    program.start(windowProgram,
                  {QStringLiteral("-"), QString::number(place.x() + 100), QString::number(place.y() + 80),
                   QString::number(windowSize.width()), QString::number(windowSize.height())});
    if (!program.waitForReadyRead(30000)) {
        state.SkipWithError("the window program did not start");
        return;
    }
    // Ended with the benchmark, however it ends.
    const auto ending = qScopeGuard([&program] {
        program.closeWriteChannel();
        program.waitForFinished(30000);
    });
    MediaServerProfiles calls;
    const auto until = [&](const std::function<bool()>& condition) {
        return untilAtRealPace(calls.clock, condition, 30s);
    };
    if (!calls.callAndAnswer(QStringLiteral("Répondre avec caméra"))) {
        state.SkipWithError("the call did not start");
        return;
    }
    zelvo::VideoCallViewModel* call = calls.alices->app().workspace()->layout()->call();
    const QString floatIt = QStringLiteral("Vidéo flottante");
    if (!until([&] { return clickable(&calls.alices->window(), floatIt) != nullptr; }) ||
        !click(&calls.alices->window(), floatIt)) {
        state.SkipWithError("the call offers no floating video");
        return;
    }
    zelvo::CallPictureInPicture& floating = *call->room()->windows()->floatingVideo();
    auto* chrome = call->property("floatingChrome").value<zelvo::FloatingCallChromeModel*>();
    zelvo::FloatingDesktopWindowDrop& drop = *floating.desktopDrop();
    zelvo::ScreenShareControlsModel& share = *call->screenShare();
    if (!until([&] { return floatingVideoOf(call) != nullptr; }) || !chrome) {
        state.SkipWithError("the call does not float");
        return;
    }
    floating.panelMoved(place.x() + 400, place.y() + 450, 480, 300);
    std::optional<zelvo::DesktopWindowList::Entry> window;
    if (!until([&] { return (window = windowOfProcess(*desktop, program.processId())).has_value(); })) {
        state.SkipWithError("the program's window is not listed");
        return;
    }
    // The program's window as the floating video lists it now (a share forgets the last list).
    const auto listedRow = [&]() -> std::optional<zelvo::FloatingWindowRow> {
        chrome->sharingPanel()->listWindows();
        std::optional<zelvo::FloatingWindowRow> row;
        until([&] {
            for (const zelvo::FloatingWindowRow& each : chrome->sharingPanel()->windows())
                if (each.title == u"Fenêtre de test") row = each;
            return row.has_value();
        });
        return row;
    };
    // Bob's first picture of the share started now, then the share stopped and gone from his room.
    const auto firstPicture = [&](QElapsedTimer& since) -> std::optional<qint64> {
        std::optional<qint64> shown;
        if (!until([&] { return bobSeesTheWindow(*calls.bobs); })) return std::nullopt;
        shown = since.nsecsElapsed();
        if (!until([&] { return share.showsStopButton(); })) return std::nullopt;
        share.press();
        const bool gone = until([&] {
            const auto& room = calls.video(*calls.bobs).context().room;
            return share.showsShareButton() && room && room->screenShares().empty() && drop.accepts() &&
                   !bobSeesTheWindow(*calls.bobs);
        });
        return gone ? shown : std::nullopt;
    };

    bench::PairedTimes times;
    for (auto _ : state) {
        // Dragged by its title bar over the video and let go.
        window = windowOfProcess(*desktop, program.processId());
        const QPointF grab = window ? titleBarOf(*window) : QPointF();
        const bool carried = window && movePointer(grab) && pressPointer() && until([&] { return drop.dragging(); }) &&
                             carryPointer(grab, floating.frame().center()) && until([&] { return drop.targeted(); });
        if (!carried) {
            releasePointer();
            state.SkipWithError("the drag did not reach the floating video");
            return;
        }
        QElapsedTimer sinceRelease;
        sinceRelease.start();
        releasePointer();
        const std::optional<qint64> dropped = firstPicture(sinceRelease);
        // Back at its place before the next drag grabs it there.
        const bool back = until([&] {
            const std::optional<zelvo::DesktopWindowList::Entry> now = windowOfProcess(*desktop, program.processId());
            return now && now->bounds == window->bounds;
        });
        const std::optional<zelvo::FloatingWindowRow> row = listedRow();
        QElapsedTimer sinceListed;
        sinceListed.start();
        const bool listed = row && chrome->sharingPanel()->dropWindow(row->payload, true);
        const std::optional<qint64> fromList = listed ? firstPicture(sinceListed) : std::nullopt;
        if (!dropped || !back || !fromList) {
            state.SkipWithError(!dropped ? "the dropped window never reached Bob"
                                : !back  ? "the dropped window was not put back"
                                         : "the listed window never reached Bob");
            return;
        }
        std::fprintf(stderr, "dropped %.0f ms, from the list %.0f ms\n", *dropped / 1e6, *fromList / 1e6);
        times.add(std::chrono::nanoseconds(*dropped), std::chrono::nanoseconds(*fromList));
    }
    times.report(state, 1e-3);
    click(&calls.alices->window(), QStringLiteral("Raccrocher"));
    until([&] { return !calls.video(*calls.alices).context().activeCallID(); });
}
BENCHMARK(BM_DroppedWindowToItsFirstPictureAtTheOtherSide)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The window program comes first, before the benchmark's own options.
    if (argc > 1 && argv[1][0] != '-') {
        windowProgram = QString::fromLocal8Bit(argv[1]);
        for (int i = 1; i + 1 < argc; ++i)
            argv[i] = argv[i + 1];
        --argc;
    }
    return runPairedBenchmarks<QGuiApplication>(
        argc, argv,
        {{"a window dropped onto the floating video to its first picture at the other side",
          "BM_DroppedWindowToItsFirstPictureAtTheOtherSide", 1500}});
}
