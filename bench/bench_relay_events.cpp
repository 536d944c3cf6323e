// How fast the relay's news reaches the pollers: a "messages" line written by the relay until the
// conversation poll waiting on that topic runs (target: under 5 ms), and one signal that wakes a
// topic's 200 waiters (target: under 50 µs).

#include <benchmark/benchmark.h>

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ZelvoChat/Events/RelayEvents.h"
#include "support/LoopbackRelay.h"
#include "support/TaskRunner.h"

#include <QCoreApplication>

#include <chrono>
#include <memory>
#include <vector>

using namespace parlume;
using namespace parlume::testing;
using zelvo::RelayEvents;
using Topic = RelayEvents::Topic;
using SteadyClock = std::chrono::steady_clock;

namespace {

QCoro::Task<void> pollerWaiting(RelayEvents& events, RelayEvents::Revisions snapshot, SteadyClock::time_point* ranAt)
{
    co_await events.wait(std::move(snapshot), 60, false);
    *ranAt = SteadyClock::now();
}

QCoro::Task<void> waiter(RelayEvents& events, RelayEvents::Revisions snapshot, int* resumed)
{
    co_await events.wait(std::move(snapshot), 60, false);
    ++*resumed;
}

// From the moment the line is handed to the relay to the moment the waiting poller runs: the
// relay's write, the loopback connection, reading and decoding the line, the signal and the
// resumption from the event loop.
void BM_MessagesLineToWaitingPoller(benchmark::State& state)
{
    LoopbackRelay relay;
    LoopbackRelay::Feed feed;
    relay.on("GET", "/v1/events", feed.handler());
    RelayEvents events;
    RelayConfiguration configuration;
    configuration.address = relay.address();
    configuration.deviceID = QStringLiteral("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
    configuration.token = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123456");
    CancellationSource run;
    auto stream = events.run(configuration, true, run.token());
    processEventsUntil([&] { return feed.connections() == 1; });
    feed.sendLine(R"(["ready"])");
    if (!processEventsUntil([&] { return events.connected(); })) {
        state.SkipWithError("the stream did not connect");
        return;
    }

    for (auto _ : state) {
        SteadyClock::time_point ranAt{};
        auto poller = pollerWaiting(events, events.revisions({Topic::messages}), &ranAt);
        const auto sentAt = SteadyClock::now();
        feed.sendLine(R"(["messages"])");
        while (ranAt == SteadyClock::time_point{})
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        state.SetIterationTime(std::chrono::duration<double>(ranAt - sentAt).count());
    }

    run.cancel();
    processEventsUntil([&] { return false; }, std::chrono::milliseconds(50));
}
BENCHMARK(BM_MessagesLineToWaitingPoller)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2000);

// The signal itself: raising the counter and taking the 200 waiters off the list.
void BM_SignalTopicWith200Waiters(benchmark::State& state)
{
    ManualClock clock;
    RelayEvents::Environment environment;
    environment.clock = &clock;
    RelayEvents events(environment);
    int resumed = 0;
    std::vector<QCoro::Task<void>> waiters;
    waiters.reserve(200);

    for (auto _ : state) {
        state.PauseTiming();
        waiters.clear();
        resumed = 0;
        for (int i = 0; i < 200; ++i)
            waiters.push_back(waiter(events, events.revisions({Topic::messages}), &resumed));
        // Other jobs wait on other topics, as they do in the application.
        events.signal({Topic::calls});
        drainEvents();
        state.ResumeTiming();

        events.signal({Topic::messages});

        state.PauseTiming();
        while (resumed < 200)
            QCoreApplication::processEvents();
        drainEvents();
        state.ResumeTiming();
    }
    state.counters["waiters"] = 200;
}
BENCHMARK(BM_SignalTopicWith200Waiters)->Unit(benchmark::kMicrosecond);

// The signal and the resumption of every one of the 200 waiters from the event loop.
void BM_SignalTopicAndResume200Waiters(benchmark::State& state)
{
    ManualClock clock;
    RelayEvents::Environment environment;
    environment.clock = &clock;
    RelayEvents events(environment);
    int resumed = 0;
    std::vector<QCoro::Task<void>> waiters;
    waiters.reserve(200);

    for (auto _ : state) {
        state.PauseTiming();
        waiters.clear();
        resumed = 0;
        for (int i = 0; i < 200; ++i)
            waiters.push_back(waiter(events, events.revisions({Topic::messages}), &resumed));
        state.ResumeTiming();

        events.signal({Topic::messages});
        while (resumed < 200)
            QCoreApplication::processEvents();

        state.PauseTiming();
        drainEvents(); // the cancelled fallback timers
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SignalTopicAndResume200Waiters)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
