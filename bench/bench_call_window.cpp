// A call arriving in its own window, between two applications composed as the entry point does
// (DesktopServices, the application object, their QML windows) on the loopback relay, the profiles'
// clock following the machine's. Timed from Alice's start of a call to Bob (her request to the
// relay, whose "calls" event reaches Bob's stream) until Bob's « Appel » window has drawn its first
// frame on screen; target 300 ms. Baseline, from the same start of the same call: Bob's ringtone.
//
//     build/bench/bench_call_window

#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

#include "BenchmarkMain.h"
#include "FollowingTheMachine.h"
#include "PairedTimes.h"
#include "ShownConversation.h"

#include "ZelvoChat/Calls/CallWindowHost.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "support/DesktopProfile.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <QGuiApplication>
#include <QQuickWindow>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

using namespace parlume;
using namespace parlume::testing;
using Clock = std::chrono::steady_clock;

namespace {

using bench::followingTheMachine;

constexpr int rounds = 10;

struct Pair {
    Pair()
    {
        enrolAsFriends(relay, relay.address(), a, b);
        alices = bench::showingConversation(relay, clock, a, b);
        bobs = bench::showingConversation(relay, clock, b, a);
    }
    ~Pair()
    {
        alices.reset();
        bobs.reset();
    }
    zelvo::VideoCallModel& video(DesktopProfile& profile) { return profile.root().context().video; }
    bool started() const { return alices && bobs; }
    bool idle() { return !video(*alices).context().activeCallID() && !video(*bobs).context().activeCallID(); }

    Relay relay;
    TestDevice a = alice();
    TestDevice b = bob();
    ManualClock clock;
    std::unique_ptr<DesktopProfile> alices;
    std::unique_ptr<DesktopProfile> bobs;
};

void BM_CallsEventToTheRingingWindowBesideTheRingtone(benchmark::State& state)
{
    Pair p;
    if (!p.started()) {
        state.SkipWithError("a profile never showed the conversation");
        return;
    }
    auto* window = qobject_cast<QQuickWindow*>(
        dynamic_cast<zelvo::CallWindowHost&>(p.bobs->root().callWindows().callWindow()).window());
    if (!window) {
        state.SkipWithError("Bob has no call window");
        return;
    }
    std::optional<Clock::time_point> drawn;
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
        if (!drawn && window->isVisible()) drawn = Clock::now();
    });
    bench::PairedTimes times;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            if (!followingTheMachine(p.clock, [&] { return p.idle() && !window->isVisible(); })) {
                state.SkipWithError("the last call did not end");
                return;
            }
            const int rings = p.bobs->callSounds.count(QStringLiteral("call"));
            std::optional<Clock::time_point> rang;
            drawn.reset();
            const auto start = Clock::now();
            runTask(p.video(*p.alices).session().startDirectCall(p.b.contact(), false, p.alices->directory()));
            const bool both = followingTheMachine(p.clock, [&] {
                                  if (!rang && p.bobs->callSounds.count(QStringLiteral("call")) > rings)
                                      rang = Clock::now();
                                  return rang && drawn;
                              }).has_value();
            if (!both) {
                std::printf("round %d: ringing %d, window shown %d, error %s\n", round,
                            int(p.video(*p.bobs).sounds().ringing()), int(window->isVisible()),
                            p.video(*p.alices).context().error.value_or(QString()).toUtf8().constData());
                state.SkipWithError(rang ? "the ringing window was never drawn" : "no ringtone");
                return;
            }
            times.add(*drawn - start, *rang - start);
            // Alice hangs up; the window goes with the call.
            parlume::detach(p.video(*p.alices).hangUps().hangUp(true));
        }
    }
    times.report(state, 1e-3);
    std::printf("a call's \"calls\" event -> Bob's ringing window drawn: median %.1f ms (target 300 ms); "
                "baseline, the ringtone of the same call: median %.1f ms\n",
                state.counters["measured"].value, state.counters["baseline"].value);
}
BENCHMARK(BM_CallsEventToTheRingingWindowBesideTheRingtone)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QGuiApplication>(argc, argv);
}
