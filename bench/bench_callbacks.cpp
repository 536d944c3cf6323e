// The call-back requests' hot path, beside a baseline timed in the same loop:
//   - applying the account's snapshot of 200 call-back requests that the model already shows (what
//     every "callbacks" announcement and every minute without the event stream costs), main-thread
//     time, beside copying and comparing the same snapshot, the least any application does.
//     Target: at most 1 ms, and no write of the settings file ("writes" counts them: 0).
//   - a request reaching the other device: from Alice's send answered by the relay until Bob's
//     running application (DesktopServices, its window, the loopback relay and its event stream)
//     shows her in its strip, beside the landed message path: from her message stored by the relay
//     until Bob's inbox counts it unread (what its notice is decided from). Target: at most 300 ms.
//   - no request while idle: Bob's application with its event stream up, ten seconds without a
//     change; "requests" counts the reads of "v1/callbacks" meanwhile. Target: 0.
//   - the rail's « Demandes de rappel » with 50 requests each way, to its first frame, beside
//     « ZelvoQuests ». Target: at most 50 ms.
//   - a pulsing urgent row: the popover's frames while it pulses beside the same popover still.
//     Target: at most 1 ms a frame.
// The counters give both medians and their ratio; "target" is 1 when it is met.

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "FrameTimes.h"
#include "PairedTimes.h"

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Async/Guarded.h"
#include "ParlumeCore/Direct/RelayClient.h"
#include "ParlumeCore/Notifications/NotificationQuietHours.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Events/RelayEvents.h"
#include "ZelvoChat/Notifications/ApplicationEvents.h"
#include "ZelvoChat/Notifications/CallbackRequestsModel.h"
#include "ZelvoChat/Workspace/DesktopWorkspaceModel.h"
#include "ZelvoChat/Workspace/NavigationRailModel.h"
#include "ZelvoChat/Workspace/ParlumeApp.h"
#include "ZelvoChat/Workspace/WorkspaceModel.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DesktopProfile.h"
#include "support/TaskRunner.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <chrono>

using namespace parlume;
using namespace parlume::testing;

namespace {

class Nobody : public zelvo::CallbackDirectory {
public:
    explicit Nobody(ContinuousClock& clock) : events(zelvo::RelayEvents::Environment{.clock = &clock}) {}
    zelvo::RelayEvents& relayEvents() override { return events; }
    std::optional<QString> contactName(const QUuid&) const override { return QStringLiteral("Alice"); }
    bool stopped(const QUuid&) const override { return false; }
    std::optional<QByteArray> avatar(const QUuid&) const override { return std::nullopt; }
    zelvo::RelayEvents events;
};

void BM_ApplyOf200Requests(benchmark::State& state)
{
    QTemporaryDir folder;
    SettingsStore settings(folder.filePath(QStringLiteral("settings.json")));
    ManualClock clock;
    Nobody people(clock);
    zelvo::ApplicationEvents events;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    zelvo::CallbackRequestsModel model(events,
                                       {.clock = &clock, .currentDate = [now] { return now; }, .settings = &settings});
    RelayConfiguration configuration;
    // A relay that never answers: the model is configured, its loop waits for an announcement.
    configuration.address = QStringLiteral("http://127.0.0.1:9");
    configuration.deviceID = QUuid::createUuid().toString(QUuid::WithoutBraces);
    configuration.token = QStringLiteral("benchTokenAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
    CancellationSource loop;
    detach(model.run(configuration, people, loop.token()));
    drainEvents(5);

    zelvo::CallbackRequestsModel::Snapshot snapshot;
    const QUuid me = QUuid::createUuid();
    const std::int64_t second = now.toSecsSinceEpoch();
    for (int i = 0; i < 200; ++i) {
        CallbackRequest request{QUuid::createUuid(), QUuid::createUuid(), me, static_cast<CallbackUrgency>(i % 3),
                                second + 3600 + i};
        request.sentAt = second - 3600;
        (i % 2 ? snapshot.incoming : snapshot.outgoing).push_back(request);
    }
    snapshot.canSetUrgency = true;
    snapshot.cancellations.emplace();
    model.apply(snapshot);
    int writes = 0;
    QObject::connect(&settings, &SettingsStore::changed, [&writes] { ++writes; });

    bench::PairedTimes times;
    int round = 0;
    for (auto _ : state) {
        const auto applying = [&] {
            const auto start = std::chrono::steady_clock::now();
            model.apply(snapshot);
            return std::chrono::steady_clock::now() - start;
        };
        const auto copying = [&] {
            const auto start = std::chrono::steady_clock::now();
            zelvo::CallbackRequestsModel::Snapshot copy = snapshot;
            benchmark::DoNotOptimize(copy == model.snapshot());
            return std::chrono::steady_clock::now() - start;
        };
        const bool applyFirst = round++ % 2 == 0;
        const auto first = applyFirst ? applying() : copying();
        const auto second = applyFirst ? copying() : applying();
        times.add(applyFirst ? first : second, applyFirst ? second : first);
    }
    times.report(state, 1e-6);
    state.counters["writes"] = writes;
    state.counters["target"] = times.measuredMedian() <= 0.001 && writes == 0;
    loop.cancel();
    model.release(people);
    drainEvents(5);
}
BENCHMARK(BM_ApplyOf200Requests)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// Bob's application behind other windows, Alice his contact, on the loopback relay.
struct TwoDevices {
    TwoDevices()
    {
        enrolAsFriends(relay, relay.address(), a, b);
        // Behind other windows: messages are announced by the desktop.
        bobs =
            std::make_unique<DesktopProfile>(b, accountOf(b, relay.address(), {a.contact()}), clock,
                                             QDateTime::fromSecsSinceEpoch(relay.now(), Qt::UTC), [] { return false; });
        bobs->store.setValue(NotificationQuietHours::enabledKey, false);
        processEventsUntil([&] {
            return bobs->directory().context().relayEvents().connected() &&
                   bobs->inbox().unreadState().state().has_value() &&
                   bobs->directory().context().relayEvents().waiterCount() > 0 &&
                   zelvo::CallbackRequestsModel::shared().ready();
        });
    }
    std::size_t callbackReads() const
    {
        const auto requests = relay.requests();
        return static_cast<std::size_t>(std::count_if(requests.begin(), requests.end(), [](const auto& request) {
            return request.method == "GET" && request.path == "/v1/callbacks";
        }));
    }

    TestRelay relay;
    ManualClock clock;
    const TestDevice a = alice();
    const TestDevice b = bob();
    std::unique_ptr<DesktopProfile> bobs;
};

void BM_RequestReachesTheOtherDevice(benchmark::State& state)
{
    TwoDevices t;
    zelvo::CallbackRequestsModel& requests = zelvo::CallbackRequestsModel::shared();
    const CallbackClient alices(t.a.configuration(t.relay.address()));
    RelayClient messages(t.a.configurationWith(t.b, t.relay.address()), t.clock);
    bench::PairedTimes times;
    int round = 0;
    for (auto _ : state) {
        const auto request = [&] {
            const CallbackSnapshot sent = runTask(alices.send(t.b.id, CallbackUrgency::soon));
            const auto start = std::chrono::steady_clock::now();
            processEventsUntil([&] { return requests.bannerRequest().has_value(); });
            const auto took = std::chrono::steady_clock::now() - start;
            runTask(alices.cancel(sent.outgoing[0].id));
            processEventsUntil([&] { return !requests.bannerRequest().has_value(); });
            return took;
        };
        const auto message = [&] {
            const auto unread = [&] {
                const auto& counts = t.bobs->inbox().unreadState().counts();
                const auto found = counts.find(t.a.id);
                return found == counts.end() ? qint64(0) : found->second;
            };
            const qint64 before = unread();
            MessageEnvelope::TextOptions options;
            runTask(messages.send(MessageEnvelope::fromTextContent(QStringLiteral("Tu es là ?"), t.a.id, t.a.identity,
                                                                   t.b.id, t.b.key(), options)));
            const auto start = std::chrono::steady_clock::now();
            processEventsUntil([&] { return unread() > before; });
            return std::chrono::steady_clock::now() - start;
        };
        const bool requestFirst = round++ % 2 == 0;
        const auto first = requestFirst ? request() : message();
        const auto second = requestFirst ? message() : request();
        times.add(requestFirst ? first : second, requestFirst ? second : first);
    }
    times.report(state, 1e-3);
    state.counters["target"] = times.measuredMedian() <= 0.300;
}
BENCHMARK(BM_RequestReachesTheOtherDevice)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_NoRequestWhileIdle(benchmark::State& state)
{
    TwoDevices t;
    std::size_t reads = 0;
    for (auto _ : state) {
        const std::size_t before = t.callbackReads();
        // Ten seconds of the application's own life, its clock keeping time with the machine's so
        // that the stream's heartbeats stay on time.
        auto last = std::chrono::steady_clock::now();
        const auto end = last + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            drainEvents(5);
            const auto now = std::chrono::steady_clock::now();
            t.clock.advance(std::chrono::duration_cast<ContinuousClock::Duration>(now - last));
            last = now;
        }
        reads += t.callbackReads() - before;
    }
    state.counters["requests"] = static_cast<double>(reads);
    state.counters["connected"] = t.bobs->directory().context().relayEvents().connected();
    state.counters["target"] = reads == 0;
}
BENCHMARK(BM_NoRequestWhileIdle)->Iterations(1);

// Standing requests between Bob and `count` contacts each way, of every urgency, as the rail's
// popover lists them.
CallbackSnapshot requestsEachWay(const TestDevice& me, int count, std::int64_t now, CallbackUrgency urgency)
{
    CallbackSnapshot snapshot;
    for (int i = 0; i < count; ++i) {
        snapshot.incoming.push_back(
            {QUuid::createUuid(), QUuid::createUuid(), me.id, urgency, now + 3600 + i, 1, now - 60 * i});
        snapshot.outgoing.push_back(
            {QUuid::createUuid(), me.id, QUuid::createUuid(), urgency, now + 3600 + i, 1, now - 60 * i});
    }
    snapshot.canSetUrgency = true;
    return snapshot;
}

// The rail's « Demandes de rappel » with 50 requests each way, from the click to its first frame,
// beside « ZelvoQuests » opened the same way. Target: at most 50 ms.
void BM_CallbackPanelOf50EachWay(benchmark::State& state)
{
    TwoDevices t;
    QQuickWindow& window = t.bobs->window();
    window.resize(1020, 690);
    window.show();
    zelvo::CallbackRequestsModel::shared().setSnapshot(requestsEachWay(t.b, 50, t.relay.now(), CallbackUrgency::soon));
    zelvo::NavigationRailModel& rail = *t.bobs->app().workspace()->layout()->rail();
    bench::frameAfter(window, [] {});
    bench::PairedTimes times;
    int round = 0;
    for (auto _ : state) {
        const auto callbacks = [&] {
            const double ms = bench::frameAfter(window, [&] { rail.setShowsCallbackRequests(true); });
            bench::frameAfter(window, [&] { rail.setShowsCallbackRequests(false); });
            return std::chrono::duration<double, std::milli>(ms);
        };
        const auto friends = [&] {
            const double ms = bench::frameAfter(window, [&] { rail.setShowsFriendRequests(true); });
            bench::frameAfter(window, [&] { rail.setShowsFriendRequests(false); });
            return std::chrono::duration<double, std::milli>(ms);
        };
        const bool callbacksFirst = round++ % 2 == 0;
        const auto first = callbacksFirst ? callbacks() : friends();
        const auto second = callbacksFirst ? friends() : callbacks();
        times.add(callbacksFirst ? first : second, callbacksFirst ? second : first);
    }
    times.report(state, 1e-3);
    state.counters["target"] = times.measuredMedian() <= 0.050;
}
BENCHMARK(BM_CallbackPanelOf50EachWay)->Unit(benchmark::kMillisecond)->Iterations(30);

// The frames of the open popover while its one urgent received row pulses, beside the same popover
// whose row asks « Dès que possible » and stays still: the difference is what the pulse costs each
// frame. Target: at most 1 ms.
void BM_PulsingUrgentRow(benchmark::State& state)
{
    TwoDevices t;
    QQuickWindow& window = t.bobs->window();
    window.resize(1020, 690);
    window.show();
    zelvo::CallbackRequestsModel& requests = zelvo::CallbackRequestsModel::shared();
    zelvo::NavigationRailModel& rail = *t.bobs->app().workspace()->layout()->rail();
    const auto framesWith = [&](CallbackUrgency urgency, int frames) {
        requests.setSnapshot(requestsEachWay(t.b, 1, t.relay.now(), urgency));
        bench::frameAfter(window, [&] { rail.setShowsCallbackRequests(true); });
        std::vector<double> times;
        for (int i = 0; i < frames; ++i)
            times.push_back(bench::frameAfter(window, [] {}));
        bench::frameAfter(window, [&] { rail.setShowsCallbackRequests(false); });
        return bench::PairedTimes::quantile(times, 0.5);
    };
    double pulsing = 0, still = 0;
    for (auto _ : state) {
        pulsing = framesWith(CallbackUrgency::urgent, 60);
        still = framesWith(CallbackUrgency::soon, 60);
    }
    state.counters["pulsing_ms"] = pulsing;
    state.counters["still_ms"] = still;
    state.counters["pulse_ms"] = pulsing - still;
    state.counters["target"] = pulsing - still <= 1.0;
}
BENCHMARK(BM_PulsingUrgentRow)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QGuiApplication>(argc, argv);
}
