// How fast the relay's news reaches the pollers: a "messages" line written by the relay until the
// conversation poll waiting on that topic runs (target: under 5 ms), and one signal that wakes a
// topic's 200 waiters while 200 other jobs wait on other topics (target: under 50 µs), beside the
// waking of those 200 waiters that follows it from the event loop.

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ZelvoChat/Events/RelayEvents.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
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

QCoro::Task<void> waiter(RelayEvents& events, RelayEvents::Revisions snapshot, int* resumed,
                         CancellationToken cancellation = {})
{
    co_await events.wait(std::move(snapshot), 60, false, std::move(cancellation));
    ++*resumed;
}

constexpr int waiterCount = 200;

// From the moment the line is handed to the relay to the moment the waiting poller runs: the
// relay's write, the loopback connection, reading and decoding the line, the signal and the
// resumption from the event loop.
void BM_MessagesLineToWaitingPoller(benchmark::State& state)
{
    TestRelay relay;
    TestRelay::Feed feed;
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
        const auto deadline = sentAt + std::chrono::seconds(5);
        while (ranAt == SteadyClock::time_point{} && SteadyClock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        if (ranAt == SteadyClock::time_point{}) {
            state.SkipWithError("the waiting poller did not run within 5 s of the line");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(ranAt - sentAt).count());
    }

    run.cancel();
    processEventsUntil([&] { return false; }, std::chrono::milliseconds(50));
}
BENCHMARK(BM_MessagesLineToWaitingPoller)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2000);

// The signal call: raising the counter and taking the topic's 200 waiters off the list, past the
// 200 jobs that wait on the other topics, as they do in the application. The benchmark's time is
// the call alone; "wake_us" beside it is the waking that follows, from the call's return until the
// continuations of the 200 waiters have all run from the event loop.
void BM_SignalTopicWith200Waiters(benchmark::State& state)
{
    ManualClock clock;
    RelayEvents::Environment environment;
    environment.clock = &clock;
    RelayEvents events(environment);

    const std::vector<Topic> otherTopics{Topic::groups,   Topic::calls,  Topic::directory, Topic::broadcast,
                                         Topic::profiles, Topic::sounds, Topic::mutes,     Topic::callbacks};
    CancellationSource stopOthers;
    int othersResumed = 0;
    std::vector<QCoro::Task<void>> others;
    others.reserve(waiterCount);
    for (int i = 0; i < waiterCount; ++i) {
        const Topic topic = otherTopics[static_cast<std::size_t>(i) % otherTopics.size()];
        others.push_back(waiter(events, events.revisions({topic}), &othersResumed, stopOthers.token()));
    }
    drainEvents();

    int resumed = 0;
    std::vector<QCoro::Task<void>> waiters;
    waiters.reserve(waiterCount);
    SteadyClock::duration waking{};
    for (auto _ : state) {
        waiters.clear();
        resumed = 0;
        for (int i = 0; i < waiterCount; ++i)
            waiters.push_back(waiter(events, events.revisions({Topic::messages}), &resumed));

        const auto start = SteadyClock::now();
        events.signal({Topic::messages});
        const auto signalled = SteadyClock::now();
        const auto deadline = signalled + std::chrono::seconds(5);
        while (resumed < waiterCount && SteadyClock::now() < deadline)
            QCoreApplication::processEvents();
        const auto woken = SteadyClock::now();
        if (resumed < waiterCount) {
            state.SkipWithError("the signal did not wake every waiter of its topic");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(signalled - start).count());
        waking += woken - signalled;
        drainEvents(); // the cancelled fallback timers
    }
    if (othersResumed != 0 || events.waiterCount() != static_cast<std::size_t>(waiterCount))
        state.SkipWithError("a signal woke jobs that wait on other topics");
    state.counters["wake_us"] = benchmark::Counter(std::chrono::duration<double, std::micro>(waking).count(),
                                                   benchmark::Counter::kAvgIterations);
    state.counters["other_waiters"] = waiterCount;

    stopOthers.cancel();
    processEventsUntil([&] { return othersResumed == waiterCount; });
    drainEvents();
}
BENCHMARK(BM_SignalTopicWith200Waiters)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2000);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QCoreApplication>(argc, argv);
}
