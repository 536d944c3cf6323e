// The call model's coordinator, each case beside a baseline timed in the same loop and its target:
//   - a "calls" announcement on the connected event stream, for a call placed to this device, to
//     the ringtone: 300 ms (baseline: one status request of the relay, what the watch sends);
//   - the same announcement of a video call to the first picture of the callee's own camera in the
//     answer panel, drawn by the test-pattern camera into a video sink as a view's output: 300 ms
//     (baseline: the ringtone of that very call, timed from the same start);
//   - the teardown of a joined call, leaving no task of the call running: 2 ms (baseline: the
//     summary the workspace compares, computed once);
//   - the reconciliation of one status answer that reports the current call unchanged: 1 ms, read
//     from the "reconciliation" counter, the median of what the poll adds to its bare request
//     (baseline: that request alone);
//   - idle with the stream up: the watch sends no request in 25 quiet seconds of the clock (reported
//     as a counter, "requests", which must stay 0; baseline: the same rounds of the event loop
//     without the clock moving);
//   - hanging up a joined call of two while the relay cannot be reached, from the press of
//     « Raccrocher » on the call shell's model to a shell that no longer shows the call: 50 ms
//     (baseline: the teardown of a joined call alone, on the other side of the same call); the relay
//     answers the end with 503 until the press is over, and the end it owes is sent again after.

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "CallBenchDevice.h"
#include "ZelvoChat/Calls/CallCameraPreviewModel.h"
#include "ZelvoChat/Calls/CameraPreview.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Calls/VideoCallViewModel.h"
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
#include <QVideoSink>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;
using zelvo::VideoCallModel;
using Clock = std::chrono::steady_clock;

namespace {

using Device = bench::CallBenchDevice;

struct Pair {
    TestRelay relay;
    Device a{alice(), {bob().contact()}, relay};
    Device b{bob(), {alice().contact()}, relay};

    // Alice calls, Bob answers without his camera and is in the room; true once he is.
    bool bobAnswers()
    {
        runTask(a.model.session().startDirectCall(parlume::testing::bob().contact(), false, *a.installation.directory));
        runTask(b.model.watch().pollDirectCallStatus(b.client, b.configuration, *b.installation.directory, false, false,
                                                     {}));
        runTask(b.model.session().answerCall(false));
        return processEventsUntil([&] { return b.model.context().room != nullptr; });
    }
};

void BM_CallsEventToRingtone(benchmark::State& state)
{
    Pair p;
    p.b.run();
    bench::PairedTimes times;
    for (auto _ : state) {
        const auto baselineStart = Clock::now();
        runTask(p.b.client.status(std::nullopt, false, false));
        const auto baseline = Clock::now() - baselineStart;

        const int rings = p.b.sounds.count(QStringLiteral("call"));
        const MessageEnvelope envelope = VideoCall::sealNewCallKey(alice().id, alice().identity, bob().id, bob().key());
        const auto start = Clock::now();
        const VideoCall call = runTask(p.a.client.start(envelope, false));
        if (!processEventsUntil([&] { return p.b.sounds.count(QStringLiteral("call")) > rings; }, 10s)) {
            state.SkipWithError("no ringtone");
            break;
        }
        const auto measured = Clock::now() - start;
        times.add(measured, baseline);

        state.PauseTiming();
        runTask(p.a.client.end(call.id));
        processEventsUntil([&] { return !p.b.model.context().activeCallID(); }, 10s);
        // The pass that saw the call ring pauses 1.5 s on the clock before it waits for events.
        for (int i = 0; i < 8; ++i) {
            drainEvents();
            p.b.installation.clock.advance(500ms);
        }
        drainEvents(20);
        state.ResumeTiming();
    }
    times.report(state, 1e-3);
}

void BM_CallsEventToFirstPreviewFrame(benchmark::State& state)
{
    TestRelay relay;
    zelvo::PatternCameraSource camera;
    Device a{alice(), {bob().contact()}, relay};
    Device b{bob(), {alice().contact()}, relay, &camera};
    b.run();
    // Bob's answer panel: its shell asks for the preview while a video call rings, and its view's
    // output takes the pictures.
    zelvo::VideoCallViewModel bobsShell(b.model);
    QVideoSink sink;
    QObject output;
    output.setProperty("videoSink", QVariant::fromValue(&sink));
    bobsShell.preview()->showIn(&output);
    std::optional<Clock::time_point> framed;
    QObject::connect(&sink, &QVideoSink::videoFrameChanged, [&] {
        if (!framed) framed = Clock::now();
    });
    bench::PairedTimes times;
    for (auto _ : state) {
        const int rings = b.sounds.count(QStringLiteral("call"));
        std::optional<Clock::time_point> rang;
        framed.reset();
        const MessageEnvelope envelope = VideoCall::sealNewCallKey(alice().id, alice().identity, bob().id, bob().key());
        const auto start = Clock::now();
        const VideoCall call = runTask(a.client.start(envelope, true));
        if (!processEventsUntil(
                [&] {
                    if (!rang && b.sounds.count(QStringLiteral("call")) > rings) rang = Clock::now();
                    return rang && framed;
                },
                10s)) {
            state.SkipWithError(rang ? "no picture in the answer panel" : "no ringtone");
            break;
        }
        times.add(*framed - start, *rang - start);

        state.PauseTiming();
        runTask(a.client.end(call.id));
        processEventsUntil([&] { return !b.model.context().activeCallID() && !b.model.context().previewTrack; }, 10s);
        for (int i = 0; i < 8; ++i) {
            drainEvents();
            b.installation.clock.advance(500ms);
        }
        drainEvents(20);
        state.ResumeTiming();
    }
    times.report(state, 1e-3);
}

void BM_TeardownOfAJoinedCall(benchmark::State& state)
{
    Pair p;
    bench::PairedTimes times;
    for (auto _ : state) {
        state.PauseTiming();
        p.bobAnswers();
        const auto joinTask = p.b.model.context().joinTask;
        state.ResumeTiming();

        const auto baselineStart = Clock::now();
        benchmark::DoNotOptimize(p.b.model.state());
        benchmark::DoNotOptimize(p.b.model.context().callTitle());
        const auto baseline = Clock::now() - baselineStart;
        const auto start = Clock::now();
        p.b.model.session().tearDownCall(false, true);
        const auto measured = Clock::now() - start;
        times.add(measured, baseline);

        state.PauseTiming();
        if (p.b.model.context().joinTask || p.b.model.context().incomingWatch)
            state.SkipWithError("a task of the call is left");
        runTask(p.a.model.session().endCall());
        processEventsUntil([&] { return p.relay.calls().directCalls().empty(); });
        p.a.model.session().tearDownCall();
        state.ResumeTiming();
    }
    times.report(state, 1e-3);
}

void BM_ReconciliationOfAnUnchangedCall(benchmark::State& state)
{
    Pair p;
    runTask(p.a.model.session().startDirectCall(bob().contact(), false, *p.a.installation.directory));
    const QUuid id = p.a.model.context().call->id;
    bench::PairedTimes times;
    std::vector<double> differences;
    for (auto _ : state) {
        // The same request the poll sends, without the reconciliation.
        const auto baselineStart = Clock::now();
        benchmark::DoNotOptimize(runTask(p.a.client.status(id, false, false)));
        const auto baseline = Clock::now() - baselineStart;
        const auto start = Clock::now();
        runTask(p.a.model.watch().pollDirectCallStatus(p.a.client, p.a.configuration, *p.a.installation.directory,
                                                       false, false, {}));
        const auto measured = Clock::now() - start;
        times.add(measured, baseline);
        differences.push_back(std::chrono::duration<double, std::milli>(measured - baseline).count());
    }
    if (!p.a.model.context().call) state.SkipWithError("the call was lost");
    times.report(state, 1e-3);
    // What the reconciliation adds to its request, in milliseconds.
    state.counters["reconciliation"] = bench::PairedTimes::quantile(differences, 0.5);
}

void BM_IdleWithTheStreamUp(benchmark::State& state)
{
    Pair p;
    p.b.run();
    bench::PairedTimes times;
    double requests = 0;
    // The last pause of the passes that learnt the relay's view runs out first.
    p.b.installation.clock.advance(5s);
    drainEvents(20);
    for (auto _ : state) {
        p.relay.clearRecords();
        const auto start = Clock::now();
        // 25 s: with the set-up, below the 45 s after which a silent stream counts as gone (a relay
        // keeps its stream alive with blank lines on its own clock, which does not run here), once.
        for (int i = 0; i < 5; ++i) {
            drainEvents();
            p.b.installation.clock.advance(5s);
        }
        drainEvents(20);
        const auto measured = Clock::now() - start;
        requests += double(p.relay.hits("GET", "/v1/video"));
        const auto baselineStart = Clock::now();
        for (int i = 0; i < 12; ++i)
            drainEvents();
        drainEvents(20);
        times.add(measured, Clock::now() - baselineStart);
    }
    times.report(state, 1e-3);
    state.counters["requests"] = requests;
    if (!p.b.installation->context().relayEvents().connected()) state.SkipWithError("the stream went down");
}

void BM_HangUpWithTheRelayUnreachable(benchmark::State& state)
{
    Pair p;
    zelvo::VideoCallViewModel bobsShell(p.b.model);
    bench::PairedTimes times;
    for (auto _ : state) {
        state.PauseTiming();
        p.bobAnswers();
        runTask(p.a.model.watch().pollDirectCallStatus(p.a.client, p.a.configuration, *p.a.installation.directory,
                                                       false, false, {}));
        if (!processEventsUntil([&] { return p.a.model.context().room && p.b.model.context().room; }, 10s) ||
            !bobsShell.showsRoom()) {
            state.SkipWithError("the call was not joined");
            break;
        }
        p.relay.failNext("POST", "/v1/video", 503, 4);
        state.ResumeTiming();

        const auto start = Clock::now();
        bobsShell.hangUp(false);
        processEventsUntil([&] { return !bobsShell.shown(); }, 10s);
        const auto measured = Clock::now() - start;
        const auto baselineStart = Clock::now();
        p.a.model.session().tearDownCall(false, true);
        const auto baseline = Clock::now() - baselineStart;
        times.add(measured, baseline);

        state.PauseTiming();
        if (bobsShell.shown()) state.SkipWithError("the call still shows");
        // The refused end reaches the relay at the next poll, as the watch sends it again.
        processEventsUntil([&] { return p.b.model.context().error.has_value(); }, 10s);
        for (int i = 0; i < 5 && p.b.model.context().ending; ++i)
            runTask(p.b.model.watch().pollDirectCallStatus(p.b.client, p.b.configuration, *p.b.installation.directory,
                                                           false, false, {}));
        if (p.b.model.context().ending ||
            !processEventsUntil([&] { return p.relay.calls().directCalls().empty(); }, 10s))
            state.SkipWithError("the owed end never reached the relay");
        bobsShell.dismissError();
        state.ResumeTiming();
    }
    times.report(state, 1e-3);
}

} // namespace

BENCHMARK(BM_CallsEventToRingtone)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_CallsEventToFirstPreviewFrame)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_TeardownOfAJoinedCall)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_ReconciliationOfAnUnchangedCall)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_IdleWithTheStreamUp)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_HangUpWithTheRelayUnreachable)->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char** argv)
{
    return runPairedBenchmarks<QGuiApplication>(
        argc, argv,
        {{"calls event to ringtone", "BM_CallsEventToRingtone", 300},
         {"calls event to the first preview picture", "BM_CallsEventToFirstPreviewFrame", 300},
         {"teardown of a joined call", "BM_TeardownOfAJoinedCall", 2},
         // The poll beside its bare request: the "reconciliation" counter is what it adds (<= 1 ms).
         {"status poll, reconciled", "BM_ReconciliationOfAnUnchangedCall", 5},
         {"25 quiet seconds, stream up", "BM_IdleWithTheStreamUp", 1000},
         {"hang-up to no call shown, relay unreachable", "BM_HangUpWithTheRelayUnreachable", 50}});
}
