// The guests of a call, each case beside a baseline timed in the same loop and its target:
//   - a connected call with a joined guest, event stream up: each "calls" event costs the host one
//     status request and one guest request (the counters "status per event" and "guests per
//     event", which must be 1; timed: the event to both requests answered, beside one bare status
//     request);
//   - the same call with the stream down: at most one of each per 5 s of the clock (the counters
//     "status per 5 s" and "guests per 5 s", at most 1; timed: 30 s of the clock in half seconds,
//     each given 20 ms of real time for the relay's answers, beside the same rounds of the event
//     loop without the clock moving);
//   - applying a roster of 50 guests that changed: 1 ms (baseline: copying that roster).

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "CallBenchDevice.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Events/RelayEvents.h"
#include "relay/VideoRoutes.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DirectoryStart.h"
#include "support/RecordingCallSounds.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <QGuiApplication>

#include <chrono>
#include <memory>

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;
using zelvo::VideoCallModel;
using Clock = std::chrono::steady_clock;

namespace {

using Device = bench::CallBenchDevice;

// Alice's call with Bob, and Carol in it as a guest.
struct GuestCall {
    TestRelay relay;
    Device a{alice(), {bob().contact(), carol().contact()}, relay};
    Device b{bob(), {alice().contact(), carol().contact()}, relay};
    Device c{carol(), {alice().contact(), bob().contact()}, relay};

    bool set()
    {
        runTask(a.model.session().startDirectCall(bob().contact(), false, *a.installation.directory));
        runTask(b.model.watch().pollDirectCallStatus(b.client, b.configuration, *b.installation.directory, false, false,
                                                     {}));
        runTask(b.model.session().answerCall(false));
        runTask(a.model.watch().pollDirectCallStatus(a.client, a.configuration, *a.installation.directory, false, false,
                                                     {}));
        if (!processEventsUntil([&] { return a.model.context().room && b.model.context().room; }, 10s)) return false;
        runTask(a.model.guests().inviteGuest(carol().contact()));
        const auto invitations = runTask(c.guests.invitations());
        runTask(c.model.guests().guestHeartbeat(c.guests, c.configuration, *c.installation.directory, invitations, {}));
        runTask(c.model.session().answerCall(false));
        return processEventsUntil([&] { return c.model.context().room != nullptr; }, 10s);
    }
};

void BM_GuestCallPerEvent(benchmark::State& state)
{
    GuestCall g;
    if (!g.set()) {
        state.SkipWithError("no call");
        return;
    }
    g.a.run(true);
    bench::PairedTimes times;
    double events = 0;
    double statuses = 0;
    double rosters = 0;
    for (auto _ : state) {
        const auto baselineStart = Clock::now();
        runTask(g.a.client.status(g.a.model.context().activeCallID(), false, false));
        const auto baseline = Clock::now() - baselineStart;

        g.relay.clearRecords();
        const auto start = Clock::now();
        // Carol's heartbeat-free announcement: a join request reaches Alice as "calls".
        runTask(g.c.guests.requestJoin(alice().id));
        if (!processEventsUntil([&] { return g.relay.hits("GET", "/v1/call-guests") >= 1; }, 10s)) {
            state.SkipWithError("no pass");
            break;
        }
        const auto measured = Clock::now() - start;
        drainEvents(20);
        times.add(measured, baseline);
        events += 1;
        statuses += double(g.relay.hits("GET", "/v1/video"));
        rosters += double(g.relay.hits("GET", "/v1/call-guests"));
    }
    times.report(state, 1e-3);
    state.counters["status per event"] = statuses / std::max(events, 1.0);
    state.counters["guests per event"] = rosters / std::max(events, 1.0);
}

void BM_GuestCallStreamDown(benchmark::State& state)
{
    GuestCall g;
    if (!g.set()) {
        state.SkipWithError("no call");
        return;
    }
    g.a.run(false);
    bench::PairedTimes times;
    double seconds = 0;
    double statuses = 0;
    double rosters = 0;
    for (auto _ : state) {
        g.relay.clearRecords();
        const auto start = Clock::now();
        // Each half second of the clock leaves the relay's answers time to come back.
        for (int i = 0; i < 60; ++i) {
            processEventsUntil([] { return false; }, 20ms);
            g.a.installation.clock.advance(500ms);
        }
        drainEvents(20);
        const auto measured = Clock::now() - start;
        seconds += 30;
        statuses += double(g.relay.hits("GET", "/v1/video"));
        rosters += double(g.relay.hits("GET", "/v1/call-guests"));
        const auto baselineStart = Clock::now();
        for (int i = 0; i < 60; ++i)
            processEventsUntil([] { return false; }, 20ms);
        drainEvents(20);
        times.add(measured, Clock::now() - baselineStart);
    }
    times.report(state, 1e-3);
    state.counters["status per 5 s"] = statuses / seconds * 5;
    state.counters["guests per 5 s"] = rosters / seconds * 5;
}

void BM_ApplyRosterOf50Guests(benchmark::State& state)
{
    TestRelay relay;
    Device a{alice(), {bob().contact(), carol().contact()}, relay};
    const QUuid call = QUuid::createUuid();
    CallGuestRoster rosters[2];
    for (CallGuestRoster& roster : rosters) {
        for (int i = 0; i < 50; ++i)
            roster.guests.push_back({QUuid::createUuid(), alice().id, QUuid::createUuid(), i % 2 == 0});
        roster.members = {alice().id, bob().id};
        roster.canExclude = true;
    }
    bench::PairedTimes times;
    int turn = 0;
    for (auto _ : state) {
        const CallGuestRoster& next = rosters[turn++ % 2];
        const auto baselineStart = Clock::now();
        CallGuestRoster copy = next;
        benchmark::DoNotOptimize(copy);
        const auto baseline = Clock::now() - baselineStart;
        const auto start = Clock::now();
        a.model.guests().applyGuestRoster(next, call, alice().id, *a.installation.directory);
        const auto measured = Clock::now() - start;
        times.add(measured, baseline);
    }
    if (a.model.guests().orderedGuests().size() != 50) state.SkipWithError("the roster was not applied");
    times.report(state, 1e-3);
}

} // namespace

BENCHMARK(BM_GuestCallPerEvent)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_GuestCallStreamDown)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ApplyRosterOf50Guests)->Unit(benchmark::kMillisecond)->Iterations(200);

int main(int argc, char** argv)
{
    return runPairedBenchmarks<QGuiApplication>(
        argc, argv,
        {{"calls event to status and roster, stream up", "BM_GuestCallPerEvent", 300},
         {"30 s of the clock, stream down", "BM_GuestCallStreamDown", 2000},
         {"roster of 50 guests applied", "BM_ApplyRosterOf50Guests", 1}});
}
