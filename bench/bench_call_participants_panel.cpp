// The participants panel opened over a large call: Alice's call with Bob and 23 visitors
// (CallRoomVisitors.h; no media), 25 participants in all, Alice's account holding 200 contacts.
// Timed from the click on « Gérer les participants » until Alice's window has drawn the
// frame that holds the panel with its rows; target 50 ms. Baseline, from the same run and in
// alternating order: a frame of the same window with nothing new to draw.
//
//     build/bench/bench_call_participants_panel

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "CallRoomVisitors.h"
#include "PairedTimes.h"

#include "ZelvoChat/Calls/CallGuestsViewModel.h"
#include "ZelvoChat/Calls/VideoCallViewModel.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Workspace/DesktopWorkspaceModel.h"
#include "ZelvoChat/Workspace/WorkspaceModel.h"

#include <QApplication>
#include <QQuickWindow>

#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

using namespace parlume;
using namespace parlume::testing;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int visitors = 23;
constexpr int contacts = 200;
constexpr int rounds = 20;

// The time from `act` to the next frame the window draws in which `drawn` holds; `acted`, when
// given, takes the time `act` itself took.
std::optional<Clock::duration> toDrawnFrame(QQuickWindow& window, const std::function<void()>& act,
                                            const std::function<bool()>& drawn, std::vector<double>* acted = nullptr)
{
    std::optional<Clock::time_point> swapped;
    const QMetaObject::Connection connection = QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] {
        if (!swapped && drawn()) swapped = Clock::now();
    });
    const auto start = Clock::now();
    act();
    if (acted) acted->push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    window.requestUpdate();
    const bool reached = processEventsUntil([&] { return swapped.has_value(); }, std::chrono::seconds(10));
    QObject::disconnect(connection);
    return reached ? std::optional<Clock::duration>(*swapped - start) : std::nullopt;
}

void BM_ParticipantsPanelOf25With200ContactsBesideAnEmptyFrame(benchmark::State& state)
{
    bench::CallRoomVisitors call;
    if (!call.call()) {
        state.SkipWithError("the call did not connect");
        return;
    }
    for (int number = 0; number < visitors; ++number) {
        if (!call.arrive(number)) {
            state.SkipWithError("a visitor never reached Alice's room");
            return;
        }
    }
    DesktopProfile& alice = call.alices();
    ConversationSettings settings = *alice.directory().context().settings();
    while (settings.contacts.size() < std::size_t(contacts))
        settings.contacts.push_back(
            {QUuid::createUuid(), QString(), QStringLiteral("Contact %1").arg(settings.contacts.size()), {}, {}});
    alice.directory().context().setSettings(settings);
    zelvo::VideoCallViewModel* shell = alice.app().workspace()->layout()->call();
    zelvo::CallGuestsViewModel* panel = shell ? shell->guestsPanel() : nullptr;
    if (!panel || !panel->available()) {
        state.SkipWithError("Alice's call has no participants panel");
        return;
    }
    QQuickWindow& window = alice.window();
    // The user's « Gérer les participants »: each click opens or closes its popover.
    QQuickItem* button = nullptr;
    call.until([&] { return (button = clickable(&window, QStringLiteral("Gérer les participants"))) != nullptr; });
    if (!button) {
        state.SkipWithError("no « Gérer les participants » in Alice's window");
        return;
    }
    const auto press = [&] { QMetaObject::invokeMethod(button, "clicked"); };
    const auto panelDrawn = [&] {
        QQuickItem* drawn = drawnOne(window, QStringLiteral("callGuestsPanel"));
        return drawn && drawn->isVisible() && !drawnNamed(window, QStringLiteral("participantRow")).empty();
    };
    bench::PairedTimes times;
    // Where the time goes: the click's own work (the popover opened, the panel's rows made), the
    // rest being the frame that lays out and draws them.
    std::vector<double> clicks;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            const auto empty = toDrawnFrame(
                window, [] {}, [] { return true; });
            const auto opened = toDrawnFrame(window, press, panelDrawn, &clicks);
            if (!empty || !opened) {
                state.SkipWithError(opened ? "the window drew no frame" : "the panel was never drawn");
                return;
            }
            times.add(*opened, *empty);
            press();
            call.until([&] { return !panel->open() && !panelDrawn(); });
        }
    }
    times.report(state, 1e-3);
    press();
    call.until(panelDrawn);
    const std::size_t rows = drawnNamed(window, QStringLiteral("participantRow")).size();
    const std::size_t friends = drawnNamed(window, QStringLiteral("invitableContactRow")).size();
    press();
    std::printf("the participants panel of %d participants and %d contacts opened and drawn: median %.1f ms "
                "(target 50 ms), of which the click itself %.1f ms; baseline, a frame with nothing new: median %.1f "
                "ms; %zu participant rows and %zu friend rows drawn\n",
                visitors + 2, contacts, state.counters["measured"].value, bench::PairedTimes::quantile(clicks, 0.5),
                state.counters["baseline"].value, rows, friends);
}
BENCHMARK(BM_ParticipantsPanelOf25With200ContactsBesideAnEmptyFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QApplication>(argc, argv);
}
