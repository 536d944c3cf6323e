// After a relay outage of 30 s, how long until a message shows on both sides (target: 2 s). Two
// running applications, Alice's and Bob's, each with the other's conversation open in the pane,
// reach the loopback relay through a door that is shut for the outage and opened again; Alice
// sends the moment the relay is back (or sent during the outage, her text waiting to go out). The
// time is read on the applications' shared manual clock, which moves in 100 ms steps, each step
// leaving the applications the real time to do what falls due; the loopback exchanges themselves
// add a few milliseconds not counted. Beside each figure, its baseline from the same run: the
// same road with the event stream left to its own back-off, as before a successful request ended
// it. Each iteration draws the streams' reconnection jitter anew; the counters give the mean and
// the worst of the iterations.

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "ParlumeCore/Relay/RelayAnswers.h"
#include "ZelvoChat/DirectScreen/DirectPaneModel.h"
#include "ZelvoChat/Events/RelayEvents.h"
#include "relay/Relay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DesktopProfile.h"
#include "support/RelayGate.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <QApplication>
#include <QStandardPaths>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;

namespace {

constexpr auto step = 100ms;
constexpr auto outageLength = 30s;
// Real time given to the applications after each step of the clock.
constexpr auto stepWork = 15ms;

struct Road {
    // Alice's text is sent during the outage rather than once the relay is back.
    bool sentDuringOutage = false;
    // The streams reconnect only after their own back-off, whatever the other requests.
    bool baseline = false;
};

// Seconds on the clock from the relay's return until both panes show Alice's text; none when it
// never showed within two minutes.
std::optional<double> shownAfterReturn(const Road& road)
{
    const TestDevice a = alice();
    const TestDevice b = bob();
    Relay relay;
    RelayGate gate(quint16(relay.port()));
    ManualClock clock;
    enrolAsFriends(relay, gate.address(), a, b);

    const auto start = [&](const TestDevice& device, const TestDevice& peer) {
        auto profile = std::make_unique<DesktopProfile>(device, accountOf(device, gate.address(), {peer.contact()}),
                                                        clock, QDateTime::fromSecsSinceEpoch(relay.now(), Qt::UTC));
        processEventsUntil([&] {
            return profile->directory().context().relayEvents().connected() &&
                   profile->inbox().unreadState().state().has_value();
        });
        profile->app().directPane()->openContact(0);
        if (road.baseline)
            QObject::disconnect(&RelayAnswers::shared(), nullptr, &profile->directory().context().relayEvents(),
                                nullptr);
        return profile;
    };
    auto alices = start(a, b);
    auto bobs = start(b, a);
    zelvo::DirectPaneModel& alicesPane = *alices->app().directPane();
    zelvo::DirectPaneModel& bobsPane = *bobs->app().directPane();
    const QString text = QStringLiteral("De retour");
    const auto shows = [&](zelvo::DirectPaneModel& pane) {
        const QStringList lines = pane.messages();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const QString& line) { return line.endsWith(QStringLiteral(" : ") + text); });
    };
    const auto advance = [&] {
        clock.advance(step);
        processEventsUntil([] { return false; }, stepWork);
    };

    gate.shut();
    processEventsUntil([&] {
        return !alices->directory().context().relayEvents().connected() &&
               !bobs->directory().context().relayEvents().connected();
    });
    if (road.sentDuringOutage) {
        alicesPane.setDraft(text);
        alicesPane.send();
    }
    for (auto passed = 0ms; passed < outageLength; passed += step)
        advance();

    gate.open();
    const auto back = clock.now();
    if (!road.sentDuringOutage) {
        alicesPane.setDraft(text);
        alicesPane.send();
    }
    for (auto passed = 0ms; passed < 120s; passed += step) {
        processEventsUntil([] { return false; }, stepWork);
        if (shows(alicesPane) && shows(bobsPane)) return std::chrono::duration<double>(clock.now() - back).count();
        advance();
    }
    return std::nullopt;
}

void measure(benchmark::State& state, bool sentDuringOutage)
{
    double total = 0, worst = 0, baselineTotal = 0, baselineWorst = 0;
    int runs = 0;
    for (auto _ : state) {
        const auto shown = shownAfterReturn({.sentDuringOutage = sentDuringOutage});
        const auto before = shownAfterReturn({.sentDuringOutage = sentDuringOutage, .baseline = true});
        if (!shown || !before) {
            state.SkipWithError("the message never showed on both sides");
            return;
        }
        total += *shown;
        worst = std::max(worst, *shown);
        baselineTotal += *before;
        baselineWorst = std::max(baselineWorst, *before);
        ++runs;
    }
    state.counters["shown_both_s"] = total / runs;
    state.counters["shown_both_worst_s"] = worst;
    state.counters["baseline_s"] = baselineTotal / runs;
    state.counters["baseline_worst_s"] = baselineWorst;
    std::printf("%s: shown on both sides %.1f s after the relay came back (worst %.1f s); "
                "stream left to its back-off: %.1f s (worst %.1f s); target 2 s\n",
                sentDuringOutage ? "text sent during the outage" : "text sent as the relay came back", total / runs,
                worst, baselineTotal / runs, baselineWorst);
}

void BM_SentAsTheRelayComesBack(benchmark::State& state)
{
    measure(state, false);
}
BENCHMARK(BM_SentAsTheRelayComesBack)->Iterations(5)->Unit(benchmark::kSecond);

void BM_SentDuringTheOutage(benchmark::State& state)
{
    measure(state, true);
}
BENCHMARK(BM_SentDuringTheOutage)->Iterations(5)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    QStandardPaths::setTestModeEnabled(true);
    return runBenchmarks<QApplication>(argc, argv);
}
