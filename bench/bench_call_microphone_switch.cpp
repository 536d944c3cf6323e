// Alice's microphone switch as Bob hears it, in a call between two applications composed as the
// entry point does (DesktopServices, the application object, their QML windows) on the loopback
// relay and the media server, in the test source mode. Run beside a server of its own:
//
//     tests/support/run-with-media-server.sh build/bench/bench_call_microphone_switch
//
// Timed from Alice's click on « Couper le micro » until the newest half second Bob decodes of her
// holds nothing of her 440 Hz tone (that half second is part of the figure); target 1 s. Baseline,
// from the same run: her click on « Activer le micro » until Bob hears the tone again. The
// profiles' clock follows the machine's.

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "FollowingTheMachine.h"
#include "PairedTimes.h"

#include "support/MediaServerProfiles.h"

#include <QGuiApplication>

#include <chrono>
#include <cstdio>

using namespace parlume;
using namespace parlume::testing;

namespace {

using bench::followingTheMachine;

constexpr int rounds = 10;

struct Call : MediaServerProfiles {
    // Alice clicks `text` once it shows; how long until `heard` holds.
    std::optional<std::chrono::steady_clock::duration> switches(const QString& text, const std::function<bool()>& heard)
    {
        if (!followingTheMachine(clock, [&] { return clickable(&alices->window(), text) != nullptr; })) return {};
        const auto start = std::chrono::steady_clock::now();
        if (!click(&alices->window(), text) || !followingTheMachine(clock, heard)) return {};
        return std::chrono::steady_clock::now() - start;
    }
};

void BM_MicrophoneOffToSilenceAtBobBesideOnToHisTone(benchmark::State& state)
{
    if (qEnvironmentVariableIsEmpty("ZELVO_MEDIA_SERVER")) {
        state.SkipWithError("no media server: run through tests/support/run-with-media-server.sh");
        return;
    }
    Call call;
    if (!call.callAndAnswer(QStringLiteral("Répondre sans caméra")) ||
        !followingTheMachine(call.clock, [&] { return carriesTone(call.received(*call.bobs, call.a), 440, 660); })) {
        state.SkipWithError("Bob never heard Alice");
        return;
    }
    bench::PairedTimes times;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            const auto off = call.switches(QStringLiteral("Couper le micro"),
                                           [&] { return lacksTone(call.received(*call.bobs, call.a), 440); });
            const auto on =
                off ? call.switches(QStringLiteral("Activer le micro"),
                                    [&] { return carriesTone(call.received(*call.bobs, call.a), 440, 660); })
                    : std::nullopt;
            if (!off || !on) {
                state.SkipWithError(off ? "Alice's tone never came back" : "Alice was never silent at Bob's");
                return;
            }
            times.add(*off, *on);
        }
    }
    times.report(state, 1e-3);
    std::printf("« Couper le micro » -> Alice silent at Bob's: median %.1f ms (target 1000 ms); baseline, « Activer "
                "le micro » -> her tone heard again: median %.1f ms\n",
                state.counters["measured"].value, state.counters["baseline"].value);
}
BENCHMARK(BM_MicrophoneOffToSilenceAtBobBesideOnToHisTone)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QGuiApplication>(argc, argv);
}
