// The memory a call keeps as participants come and go: Alice's call with Bob, her window showing
// its room, and visitors without a camera (CallRoomVisitors.h; no media: what is measured is what
// the call model and the call room keep of each participant: its sound, its face and name in the
// header, the solo watch).
//
//     build/bench/bench_call_comings_and_goings
//
// - 200 joins and leaves in a row, each seen by Alice's window before it goes: the resident set
//   after them against before (target: within 5 MiB). Baseline, from the same run: the same call
//   over as many rounds of the event loop and of the clock with nobody coming.
// - an hour of the profiles' clock in which a visitor comes and stays half a minute each minute:
//   the resident set at the end against after the first minute (target: flat). Baseline, from the
//   same run: an hour of the same call before it, with nobody coming.
// Figures are read with the allocator's free memory handed back first, so that what is counted is
// what is still held.

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "CallRoomVisitors.h"
#include "ResidentMemory.h"

#include <QApplication>
#include <QQmlEngine>

#include <chrono>
#include <cstdio>
#include <memory>

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;

namespace {

double residentMiB()
{
    return double(bench::resetPeak()) / 1024.0;
}

// Where the resident set is, to say where a growth went: private memory, mapped files, shared.
void printResidentParts(const char* when)
{
    const auto mib = [](const char* field) { return double(bench::statusKiB(field)) / 1024.0; };
    std::printf("  %s: private %.1f MiB, files %.1f MiB, shared %.1f MiB\n", when, mib("RssAnon"), mib("RssFile"),
                mib("RssShmem"));
}

constexpr int comings = 200;

void BM_MemoryAfter200JoinsAndLeaves(benchmark::State& state)
{
    for (auto _ : state) {
        bench::CallRoomVisitors call;
        if (!call.call()) {
            state.SkipWithError("the call did not connect");
            return;
        }
        // What the first arrival builds once (the room's delegates, the sounds' buffers) is not
        // what the next ones keep.
        for (int warm = 0; warm < 5; ++warm) {
            if (!call.arrive(-warm - 1) || !call.leave()) {
                state.SkipWithError("a visitor never reached Alice's room");
                return;
            }
        }
        const double start = residentMiB();
        for (int round = 0; round < comings; ++round)
            call.idleRound();
        const double idle = residentMiB();
        printResidentParts("before the joins");
        for (int round = 0; round < comings; ++round) {
            if (!call.arrive(round) || !call.leave()) {
                state.SkipWithError("a visitor never reached Alice's room");
                return;
            }
        }
        const double after = residentMiB();
        printResidentParts("after the joins");
        if (QQmlEngine* engine = qmlEngine(call.alices().window().contentItem())) {
            engine->collectGarbage();
            testing::drainEvents(20);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        printResidentParts("after the QML engine's collection");
        state.counters["grew_MiB"] = after - idle;
        state.counters["idle_grew_MiB"] = idle - start;
        std::printf("resident memory after %d joins and leaves: %.1f MiB, grew %.2f MiB (target 5 MiB); baseline: "
                    "%d rounds of the same call with nobody coming grew it %.2f MiB (from %.1f MiB)\n",
                    comings, after, after - idle, comings, idle - start, start);
    }
}
BENCHMARK(BM_MemoryAfter200JoinsAndLeaves)->Iterations(1)->Unit(benchmark::kSecond);

void BM_MemoryOverAnHourOfOneComingAMinute(benchmark::State& state)
{
    for (auto _ : state) {
        bench::CallRoomVisitors call;
        if (!call.call()) {
            state.SkipWithError("the call did not connect");
            return;
        }
        call.pass(60s);
        const double quietMinute = residentMiB();
        call.pass(59min);
        const double quietHour = residentMiB();
        double firstMinute = 0;
        for (int minute = 0; minute < 60; ++minute) {
            if (!call.arrive(minute)) {
                state.SkipWithError("a visitor never reached Alice's room");
                return;
            }
            call.pass(30s);
            if (!call.leave()) {
                state.SkipWithError("a visitor never left Alice's room");
                return;
            }
            call.pass(29s);
            if (minute == 0) firstMinute = residentMiB();
        }
        if (!call.stillInCall()) {
            state.SkipWithError("the call ended during the hour");
            return;
        }
        const double end = residentMiB();
        state.counters["grew_MiB"] = end - firstMinute;
        state.counters["quiet_grew_MiB"] = quietHour - quietMinute;
        std::printf("resident memory over an hour with a visitor coming and going each minute: %.1f MiB at the end, "
                    "grew %.2f MiB since the first minute (target: flat); baseline: the quiet hour before it grew "
                    "%.2f MiB (from %.1f MiB)\n",
                    end, end - firstMinute, quietHour - quietMinute, quietMinute);
    }
}
BENCHMARK(BM_MemoryOverAnHourOfOneComingAMinute)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    return parlume::bench::runWindowBenchmarks(argc, argv, parlume::bench::WindowsDrawn::offscreen);
}
