// The shared notes of a call through the media server, on this machine. Run beside a server of
// its own, the windows offscreen:
//
//     QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software QTWEBENGINE_DISABLE_SANDBOX=1 \
//         tests/support/run-with-media-server.sh build/bench/bench_call_notes_room
//
// Two applications composed as the entry point does (DesktopServices, the application object,
// their QML windows) on the loopback relay and the media server, in the test source mode; Alice
// calls, Bob answers and opens the notes, and Alice's open with his first words.
//
// A keystroke: one letter typed at the end of Alice's notes, through her page's own input event,
// timed until Bob's page shows it (her page's operation, the bridge, the send queue, the sealed
// data packet through the server, Bob's checks and his page's merge); median and 95th percentile.
// Baseline, in the same room and the same run: a bare data packet of the size of a keystroke's,
// published by Alice's room and timed to its arrival in Bob's (the server's data channel and its
// sealing alone).
//
// A drag: Bob's panel moved a few points a frame with his editor live under it, each frame timed
// from the move to its swap, target p95 16 ms; baseline, the same drag with the panel folded.
//
// Memory: a call of two hours on the profiles' clock (moved 60 times as fast as the machine's, so
// that its heartbeats, polls and the notes' greetings come as in two hours; the relay's keeps
// their date) with a 1 MiB document
// pasted by Bob and shown in both pages; the figure is the growth, from before the call to its
// end, of the proportional set of this process and of every process it started (the web engine's
// own), and its peak. Baseline, from the same run and before it: the same call with the notes never
// opened, between two other profiles of the same fixture; and, to tell the pages' part from the
// document's, the same call with one line of notes (run last: the web engine's start in this
// process, which outlives its pages, counts in the mebibyte's figure only).

#include <benchmark/benchmark.h>

#include "BareDataTrip.h"
#include "BenchmarkMain.h"
#include "FollowingTheMachine.h"
#include "FrameTimes.h"
#include "PairedTimes.h"
#include "ResidentMemory.h"

#include "ZelvoChat/CallSharedNotes/CallNotesHostModel.h"
#include "ZelvoChat/CallSharedNotes/CallNotesPanelGeometry.h"
#include "ZelvoChat/CallSharedNotes/CallSharedNotes.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Workspace/DesktopWorkspaceModel.h"
#include "ZelvoChat/Workspace/WorkspaceModel.h"
#include "relay/VideoRoutes.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/MediaServerProfiles.h"
#include "support/NotesPages.h"
#include "support/QuickItems.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

using namespace parlume;
using namespace parlume::testing;
using Clock = std::chrono::steady_clock;
using bench::followingTheMachine;
using namespace std::chrono_literals;

namespace {

constexpr int keystrokes = 60;
constexpr auto callLength = 2h;
constexpr int clockPace = 60;

double milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

struct NotesCall : MediaServerProfiles {
    NotesCall() { sinceStart.start(); }
    // The relay takes the profiles' date again: as far ahead of the machine's as their clock moved
    // past the machine's since they started.
    void keepRelayDate()
    {
        const auto moved = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - started).count();
        relayAhead = (moved - sinceStart.elapsed()) / 1000;
    }
    // Both still in the call (a moment's reconnection included).
    bool inCall() { return video(*alices).context().activeCallID() && video(*bobs).context().activeCallID(); }
    // Alice calls and Bob answers; false when they are not in the room after a while.
    bool call(std::string& failure)
    {
        if (!followingTheMachine(
                clock,
                [&] { return !video(*alices).context().activeCallID() && !video(*bobs).context().activeCallID(); },
                60s)) {
            failure = "the last call did not end";
            return false;
        }
        if (!callAndAnswer(QStringLiteral("Répondre sans caméra"))) {
            failure =
                "Alice and Bob are not in a call: " + video(*alices).context().error.value_or(QString()).toStdString() +
                " / " + video(*bobs).context().error.value_or(QString()).toStdString();
            return false;
        }
        if (!followingTheMachine(
                clock, [&] { return video(*alices).notes().available() && video(*bobs).notes().available(); }, 60s)) {
            failure = "the call's notes are not available";
            return false;
        }
        return true;
    }
    QPointer<QQuickItem> editablePage(DesktopProfile& profile)
    {
        QQuickItem* page = nullptr;
        const bool editable = followingTheMachine(
                                  clock,
                                  [&] {
                                      page = drawnOne(profile.window(), QStringLiteral("callNotesPage"));
                                      return page && notesEditable(page);
                                  },
                                  120s)
                                  .has_value();
        return editable ? page : nullptr;
    }
    // Bob opens the notes and types `text`; Alice's notes open by themselves with it.
    bool openNotes(const QString& text, std::string& failure)
    {
        QQuickItem* toggle = nullptr;
        if (!followingTheMachine(
                clock, [&] { return (toggle = drawnOne(bobs->window(), QStringLiteral("callNotesToggle"))); }) ||
            !QMetaObject::invokeMethod(toggle, "clicked") || !(bobsPage = editablePage(*bobs))) {
            failure = "Bob's notes do not open";
            return false;
        }
        typeInNotes(bobsPage, text);
        if (!(alicesPage = editablePage(*alices)) || !followingTheMachine(
                                                         clock, [&] { return notesShown(alicesPage) == text; }, 120s)) {
            failure = "Alice's notes never showed Bob's words";
            return false;
        }
        return true;
    }
    bool hangUp()
    {
        return click(&alices->window(), QStringLiteral("Raccrocher")) &&
               followingTheMachine(
                   clock,
                   [&] { return !video(*alices).context().activeCallID() && !video(*bobs).context().activeCallID(); },
                   60s);
    }

    QPointer<QQuickItem> alicesPage;
    QPointer<QQuickItem> bobsPage;
    const ManualClock::Instant started = clock.now();
    QElapsedTimer sinceStart;
};

// The time a bare packet of `bytes` takes from Alice's room to Bob's.
std::optional<Clock::duration> bareTrip(NotesCall& call, const QByteArray& bytes)
{
    const std::shared_ptr<zelvo::MediaRoom> from = call.video(*call.alices).context().room;
    const std::shared_ptr<zelvo::MediaRoom> to = call.video(*call.bobs).context().room;
    if (!from || !to) return std::nullopt;
    return bench::bareTrip(*from, *to, call.clock, bytes);
}

void BM_KeystrokeShownAtTheOtherBesideABareDataPacket(benchmark::State& state)
{
    if (qEnvironmentVariableIsEmpty("ZELVO_MEDIA_SERVER")) {
        state.SkipWithError("no media server: run through tests/support/run-with-media-server.sh");
        return;
    }
    NotesCall call;
    std::string failure;
    QString expected = QStringLiteral("Ordre du jour : ");
    if (!call.call(failure) || !call.openNotes(expected, failure)) {
        state.SkipWithError(failure.c_str());
        return;
    }
    // A keystroke's packet as it leaves: an update of one operation, about this size.
    const QByteArray bare(320, 'k');
    std::vector<double> shown, trips;
    for (auto _ : state) {
        for (int stroke = 0; stroke < keystrokes; ++stroke) {
            const QString letter(QChar(u'a' + stroke % 26));
            expected += letter;
            const auto start = Clock::now();
            typeInNotes(call.alicesPage, letter);
            const auto seen = followingTheMachine(
                call.clock, [&] { return notesShown(call.bobsPage) == expected; }, 30s);
            const auto took = Clock::now() - start;
            const auto trip = bareTrip(call, bare);
            if (!seen || !trip) {
                state.SkipWithError(seen ? "the bare packet never arrived" : "Bob's page never showed the letter");
                return;
            }
            shown.push_back(milliseconds(took));
            trips.push_back(milliseconds(*trip));
        }
    }
    using bench::PairedTimes;
    state.counters["p95_ms"] = PairedTimes::quantile(shown, 0.95);
    state.counters["median_ms"] = PairedTimes::quantile(shown, 0.5);
    state.counters["bare_p95_ms"] = PairedTimes::quantile(trips, 0.95);
    state.counters["bare_median_ms"] = PairedTimes::quantile(trips, 0.5);
    std::printf("a keystroke at Alice shown at Bob: median %.1f ms, p95 %.1f ms (target p95 <= 1000 ms); baseline, a "
                "bare data packet's trip in the same room: median %.1f ms, p95 %.1f ms; %zu keystrokes\n",
                PairedTimes::quantile(shown, 0.5), PairedTimes::quantile(shown, 0.95),
                PairedTimes::quantile(trips, 0.5), PairedTimes::quantile(trips, 0.95), shown.size());
    call.hangUp();
}
BENCHMARK(BM_KeystrokeShownAtTheOtherBesideABareDataPacket)->Iterations(1)->Unit(benchmark::kMillisecond);

// Bob drags the panel of his notes, the editor's page live under it: a step of a few points a
// frame, back and forth, each timed from the move to its frame (the panel's geometry, the host's
// layout and the page's view moved and drawn again); p95 and median. Baseline, in the same window
// and the same run: the same drag with the panel folded to its header (the page out of the frame).
void BM_DragTheNotesPanelWithTheEditorLiveBesideItFolded(benchmark::State& state)
{
    if (qEnvironmentVariableIsEmpty("ZELVO_MEDIA_SERVER")) {
        state.SkipWithError("no media server: run through tests/support/run-with-media-server.sh");
        return;
    }
    NotesCall call;
    std::string failure;
    if (!call.call(failure) || !call.openNotes(QStringLiteral("Ordre du jour : la toiture."), failure)) {
        state.SkipWithError(failure.c_str());
        return;
    }
    QQuickWindow& window = call.bobs->window();
    zelvo::CallNotesPanelGeometry* panel = call.bobs->app().workspace()->layout()->notesHost()->panel();
    QQuickItem* fold = drawnOne(window, QStringLiteral("callNotesFold"));
    if (!fold) {
        state.SkipWithError("Bob's panel has no fold button");
        return;
    }
    constexpr int frames = 240;
    const auto drag = [&] {
        std::vector<double> times;
        for (int frame = 0; frame < frames; ++frame) {
            // Forty frames one way, forty back: the panel stays inside the window.
            const qreal step = (frame / 40) % 2 == 0 ? 3 : -3;
            times.push_back(bench::frameAfter(window, [&] { panel->moveBy(step, step / 2); }));
        }
        panel->endMove();
        return times;
    };
    std::vector<double> live, folded;
    for (auto _ : state) {
        live = drag();
        QMetaObject::invokeMethod(fold, "clicked");
        folded = drag();
        QMetaObject::invokeMethod(fold, "clicked");
    }
    using bench::PairedTimes;
    state.counters["p95_ms"] = PairedTimes::quantile(live, 0.95);
    state.counters["median_ms"] = PairedTimes::quantile(live, 0.5);
    state.counters["folded_p95_ms"] = PairedTimes::quantile(folded, 0.95);
    state.counters["folded_median_ms"] = PairedTimes::quantile(folded, 0.5);
    std::printf("the notes' panel dragged with the editor live: median %.1f ms, p95 %.1f ms a frame (target p95 <= "
                "16 ms); baseline, the same drag with the panel folded: median %.1f ms, p95 %.1f ms; %zu frames\n",
                PairedTimes::quantile(live, 0.5), PairedTimes::quantile(live, 0.95), PairedTimes::quantile(folded, 0.5),
                PairedTimes::quantile(folded, 0.95), live.size());
    call.hangUp();
}
BENCHMARK(BM_DragTheNotesPanelWithTheEditorLiveBesideItFolded)->Iterations(1)->Unit(benchmark::kMillisecond);

struct CallMemory {
    double growthMiB = 0;
    double peakMiB = 0;
};

double treeMiB()
{
    return double(bench::treeProportionalKiB()) / 1024.0;
}

// A call of `callLength` on the profiles' clock, `during` run once it connects; the growth of the
// process tree's memory from before the call to its end, and its peak.
std::optional<CallMemory> callOfTwoHours(NotesCall& call, const std::function<bool(std::string&)>& during,
                                         std::string& failure)
{
    call.keepRelayDate();
    const double before = treeMiB();
    if (!call.call(failure) || !during(failure)) return std::nullopt;
    double highest = treeMiB();
    QElapsedTimer real;
    real.start();
    qint64 moved = 0;
    ManualClock::Duration covered{0};
    int looks = 0;
    while (covered < callLength) {
        const qint64 now = real.elapsed();
        const auto step = std::chrono::milliseconds((now - moved) * clockPace);
        moved = now;
        call.clock.advance(step);
        covered += step;
        call.keepRelayDate();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (++looks % 200 == 0) {
            highest = std::max(highest, treeMiB());
            if (!call.inCall()) {
                failure = "the call ended after " +
                          std::to_string(std::chrono::duration_cast<std::chrono::minutes>(covered).count()) +
                          " minutes: " + call.video(*call.alices).context().error.value_or(QString()).toStdString();
                return std::nullopt;
            }
        }
    }
    const double end = treeMiB();
    // The profiles end with the fixture whether or not the hang-up went through.
    call.hangUp();
    return CallMemory{end - before, std::max(highest, end) - before};
}

void BM_TwoHourCallWithAMebibyteOfNotesBesideNotesNeverOpened(benchmark::State& state)
{
    if (qEnvironmentVariableIsEmpty("ZELVO_MEDIA_SERVER")) {
        state.SkipWithError("no media server: run through tests/support/run-with-media-server.sh");
        return;
    }
    for (auto _ : state) {
        std::string failure;
        // Each call between profiles of their own: a second call between the same two, two hours
        // later on their clock, did not connect here (not looked into further).
        std::optional<CallMemory> plain;
        {
            NotesCall call;
            plain = callOfTwoHours(
                call, [](std::string&) { return true; }, failure);
        }
        if (!plain) {
            state.SkipWithError(("the call without notes: " + failure).c_str());
            return;
        }
        const QString document = QStringLiteral("Compte rendu\n") + QString(1024 * 1024 - 13, u'n');
        std::optional<CallMemory> withNotes;
        {
            NotesCall call;
            withNotes = callOfTwoHours(
                call, [&](std::string& why) { return call.openNotes(document, why); }, failure);
        }
        if (!withNotes) {
            state.SkipWithError(("the call with notes: " + failure).c_str());
            return;
        }
        // Where it goes: the same call with one line of notes, the pages without the document.
        std::optional<CallMemory> oneLine;
        {
            NotesCall call;
            oneLine = callOfTwoHours(
                call, [&](std::string& why) { return call.openNotes(QStringLiteral("Compte rendu"), why); }, failure);
        }
        if (!oneLine) {
            state.SkipWithError(("the call with one line of notes: " + failure).c_str());
            return;
        }
        state.counters["notes_growth_MiB"] = withNotes->growthMiB;
        state.counters["one_line_growth_MiB"] = oneLine->growthMiB;
        state.counters["notes_peak_MiB"] = withNotes->peakMiB;
        state.counters["plain_growth_MiB"] = plain->growthMiB;
        state.counters["plain_peak_MiB"] = plain->peakMiB;
        std::printf("a two-hour call with 1 MiB of notes in both pages: memory of the process and its children "
                    "%+.1f MiB at its end (peak %+.1f MiB) above before the call; baseline, the same call with the "
                    "notes never opened: %+.1f MiB (peak %+.1f MiB); the same call with one line of notes (the "
                    "pages and their engine without the document): %+.1f MiB (peak %+.1f MiB)\n",
                    withNotes->growthMiB, withNotes->peakMiB, plain->growthMiB, plain->peakMiB, oneLine->growthMiB,
                    oneLine->peakMiB);
    }
}
BENCHMARK(BM_TwoHourCallWithAMebibyteOfNotesBesideNotesNeverOpened)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QGuiApplication>(argc, argv);
}
