// Group rings and call-back references, each case beside a baseline timed in the same loop and its
// target:
//   - resolving a call-back notification reference among 1,000 incoming requests (the matching one
//     last): 5 ms (baseline: the same snapshot scanned for the request's id, what a notification
//     naming its request would cost);
//   - a "calls" announcement on the connected event stream, for a group call started by another
//     member, to the ring's notification posted: 300 ms (baseline: one status request of the relay,
//     what the watch sends);
//   - the call button of a group as large as a group may be (eight members), from the start of the
//     call to its ringback: 500 ms (baseline: one request of the group's thread page, the first of
//     what the start asks of the relay).

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "CallBenchDevice.h"
#include "ParlumeCore/Calls/CallbackNotificationReference.h"
#include "ParlumeCore/Groups/GroupClient.h"
#include "ZelvoChat/Calls/CallHangUp.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Events/RelayEvents.h"
#include "relay/Relay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DirectoryStart.h"
#include "support/MemoryNotificationCenter.h"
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

void BM_ReferenceAmongAThousandRequests(benchmark::State& state)
{
    const QString token = QStringLiteral("aliceTokenAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
    CallbackSnapshot snapshot;
    for (int i = 0; i < 1000; ++i) {
        CallbackRequest request{QUuid::createUuid(), bob().id, alice().id, CallbackUrgency::soon, 2'000'000'000};
        snapshot.incoming.push_back(request);
    }
    const QUuid wanted = snapshot.incoming.back().id;
    const QString nonce = QStringLiteral("00112233445566778899aabbccddeeff");
    const auto reference = *CallbackNotificationReference::fromText(
        nonce + CallbackNotificationReference::tagFor(wanted, CallbackNotificationReference::requestKind, nonce,
                                                      CallbackNotificationReference::key(token)));
    bench::PairedTimes times;
    for (auto _ : state) {
        const auto baselineStart = Clock::now();
        const auto found = std::find_if(snapshot.incoming.begin(), snapshot.incoming.end(),
                                        [&](const CallbackRequest& r) { return r.id == wanted; });
        benchmark::DoNotOptimize(found);
        const auto baseline = Clock::now() - baselineStart;
        const auto start = Clock::now();
        const auto destination = reference.destination(snapshot, token, 1'800'000'000);
        const auto measured = Clock::now() - start;
        if (!destination || destination->id != wanted) state.SkipWithError("the reference resolved elsewhere");
        times.add(measured, baseline);
    }
    times.report(state, 1e-3);
}

using Member = bench::CallBenchDevice;

void BM_CallsEventToGroupRingNotification(benchmark::State& state)
{
    Relay relay;
    Member a(alice(), {bob().contact()}, relay);
    Member b(bob(), {alice().contact()}, relay);
    const QUuid group = runTask(a.installation->groupCommands().createGroup(
        QUuid::createUuid(), QStringLiteral("Les Deux"), {bob().contact()}));
    runTask(b.installation->groupSync().refreshGroups());
    const zelvo::VerifiedGroup verified = a.installation->context().groups().front();
    const GroupClient starter(a.configuration, a.installation.clock);
    b.run();
    bench::PairedTimes times;
    for (auto _ : state) {
        const auto baselineStart = Clock::now();
        runTask(b.client.status(std::nullopt, false, false));
        const auto baseline = Clock::now() - baselineStart;

        const auto posted = b.center.posted.size();
        const auto start = Clock::now();
        const GroupCall call =
            runTask(starter.startCall(verified.details.group, {alice().id, bob().id}, alice().identity, false));
        if (!processEventsUntil([&] { return b.center.posted.size() > posted; }, 10s)) {
            state.SkipWithError("no notification");
            break;
        }
        const auto measured = Clock::now() - start;
        times.add(measured, baseline);

        state.PauseTiming();
        runTask(starter.endCall(group, call.id));
        processEventsUntil([&] { return !b.model.context().groupRing; }, 10s);
        b.settle();
        state.ResumeTiming();
    }
    times.report(state, 1e-3);
}

// The call button of the largest group: the start seals the call's key for each of the others.
void BM_FullGroupCallToRingback(benchmark::State& state)
{
    Relay relay;
    std::vector<TestDevice> others;
    std::vector<ConversationSettings::Contact> contacts;
    for (std::size_t i = 0; i + 1 < GroupChat::maximumMembers; ++i) {
        QByteArray raw(32, char(i + 1));
        raw[0] = char(0x80 | int(i));
        others.push_back(TestDevice{DeviceIdentity::fromRawRepresentation(raw), QUuid::createUuid(),
                                    QStringLiteral("member%1").arg(int(i)).leftJustified(43, u'M'),
                                    QStringLiteral("Membre %1").arg(int(i))});
        RelayAccountSeeding(relay).addDevice(others.back().configuration(relay.address()));
        contacts.push_back(others.back().contact());
    }
    Member a(alice(), contacts, relay);
    runTask(
        a.installation->groupCommands().createGroup(QUuid::createUuid(), QStringLiteral("La Grande Cordée"), contacts));
    const zelvo::VerifiedGroup group = a.installation->context().groups().front();
    const GroupClient client(a.configuration, a.installation.clock);
    // The watch's first poll, as the workspace runs it, tells the model its account.
    runTask(
        a.model.watch().pollDirectCallStatus(a.client, a.configuration, *a.installation.directory, false, false, {}));
    bench::PairedTimes times;
    for (auto _ : state) {
        const auto baselineStart = Clock::now();
        runTask(client.thread(group.id(), 0, 0));
        const auto baseline = Clock::now() - baselineStart;

        const auto start = Clock::now();
        runTask(a.model.groups().startGroupCall(group, client, 0, 0, alice().identity, false, std::nullopt));
        if (!processEventsUntil([&] { return a.model.sounds().ringingBack(); }, 10s)) {
            state.SkipWithError(a.model.context().error.value_or(QStringLiteral("no ringback")).toStdString().c_str());
            break;
        }
        const auto measured = Clock::now() - start;
        times.add(measured, baseline);

        // Ended for everyone, so that the next start is a start again.
        state.PauseTiming();
        processEventsUntil([&] { return a.model.context().room != nullptr && !a.model.context().connecting; }, 10s);
        runTask(a.model.hangUps().hangUp(false));
        processEventsUntil([&] { return !a.model.context().activeCallID(); }, 10s);
        state.ResumeTiming();
    }
    times.report(state, 1e-3);
}

} // namespace

BENCHMARK(BM_ReferenceAmongAThousandRequests)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_CallsEventToGroupRingNotification)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_FullGroupCallToRingback)->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char** argv)
{
    return runPairedBenchmarks<QGuiApplication>(
        argc, argv,
        {{"reference among 1,000 requests", "BM_ReferenceAmongAThousandRequests", 5},
         {"calls event to group-ring notification", "BM_CallsEventToGroupRingNotification", 300},
         {"full group's call button to ringback", "BM_FullGroupCallToRingback", 500}});
}
