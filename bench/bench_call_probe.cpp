// The media test's round trips in a call, on this machine. Run beside a server of its own:
//
//     tests/support/run-with-media-server.sh build/bench/bench_call_probe
//
// Two applications composed as the entry point does, in a call through the loopback relay and the
// media server on the test sources, Bob with his camera. Each round Alice tests Bob from the
// probe of her call: the image's and the sound's round trips as the probe measures them from her
// departure beep (her beep out, Bob's copy hearing it, his card and beep back, her copy seeing and
// hearing them).
//
// Baseline, from the same run and the same call, round by round: the onset of Alice's tone at
// Bob (her microphone muted until Bob hears none of it, then unmuted until he hears it), the one
// way trip of her sound through the same server.

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "FollowingTheMachine.h"
#include "PairedTimes.h"

#include "ZelvoChat/Calls/CallJoin.h"
#include "ZelvoChat/Calls/CallParticipants.h"
#include "relay/VideoRoutes.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/MediaServerProfiles.h"
#include "support/TaskRunner.h"
#include "support/ToneMeasure.h"

#include <QGuiApplication>

#include <chrono>
#include <cstdio>

using namespace parlume;
using namespace parlume::testing;
using bench::followingTheMachine;

namespace {

constexpr int rounds = 6;

// How loud Alice's 440 Hz tone is in the newest 20 ms Bob decoded of her.
double aliceAtBob(const zelvo::ReceivedMedia& received)
{
    const std::vector<float> audio = received.recentAudio();
    constexpr std::size_t window = zelvo::ReceivedMedia::sampleRate / 50;
    if (audio.size() < window) return 0;
    const std::vector<float> last(audio.end() - std::ptrdiff_t(window), audio.end());
    return powerAt(last, 440, zelvo::ReceivedMedia::sampleRate);
}

void BM_ProbeRoundTripsBesideToneOnset(benchmark::State& state)
{
    if (qEnvironmentVariableIsEmpty("ZELVO_MEDIA_SERVER")) {
        state.SkipWithError("no media server: run through tests/support/run-with-media-server.sh");
        return;
    }
    MediaServerProfiles call;
    if (!call.callAndAnswer(QStringLiteral("Répondre avec caméra")) || !followingTheMachine(call.clock, [&] {
            return call.video(*call.alices)
                .joins()
                .probe()
                .testable()
                .contains(
                    zelvo::mediaParticipantIdentity(*call.video(*call.alices).context().activeCallID(), call.b.id));
        })) {
        state.SkipWithError("the call did not start");
        return;
    }
    zelvo::CallMediaProbe& probe = call.video(*call.alices).joins().probe();
    const QString bob = probe.testable().front();
    std::vector<double> images, sounds, onsets;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            // Both sides' spacing between tests.
            followingTheMachine(
                call.clock, [] { return false; }, std::chrono::seconds(9));
            probe.start(bob);
            if (!followingTheMachine(call.clock, [&] { return !probe.waiting(); }) || !probe.display() ||
                !probe.display()->videoMs || !probe.display()->audioMs) {
                state.SkipWithError(("a test came back incomplete: " + probe.message().toStdString() + " " +
                                     probe.audioLine().toStdString() + " " + probe.imageLine().toStdString())
                                        .c_str());
                return;
            }
            images.push_back(*probe.display()->videoMs);
            sounds.push_back(*probe.display()->audioMs);
            const std::shared_ptr<zelvo::ReceivedMedia> atBob = call.received(*call.bobs, call.a);
            zelvo::MediaRoom& room = *call.video(*call.alices).context().room;
            room.setMicrophoneMuted(true);
            const bool silent = atBob && followingTheMachine(call.clock, [&] { return aliceAtBob(*atBob) < 1e-6; });
            room.setMicrophoneMuted(false);
            const auto heard = followingTheMachine(call.clock, [&] { return aliceAtBob(*atBob) > 1e-3; });
            if (!silent || !heard) {
                state.SkipWithError("Alice's tone never went quiet or came back at Bob");
                return;
            }
            onsets.push_back(std::chrono::duration<double, std::milli>(*heard).count());
        }
    }
    using bench::PairedTimes;
    std::printf("probe round trips over %zu rounds: image median %.0f ms (p95 %.0f, target < 500), sound median "
                "%.0f ms (p95 %.0f, target < 400); baseline, Alice's tone onset at Bob in the same call: median "
                "%.1f ms (p95 %.1f)\n",
                images.size(), PairedTimes::quantile(images, 0.5), PairedTimes::quantile(images, 0.95),
                PairedTimes::quantile(sounds, 0.5), PairedTimes::quantile(sounds, 0.95),
                PairedTimes::quantile(onsets, 0.5), PairedTimes::quantile(onsets, 0.95));
    state.counters["image_median_ms"] = PairedTimes::quantile(images, 0.5);
    state.counters["sound_median_ms"] = PairedTimes::quantile(sounds, 0.5);
    state.counters["onset_median_ms"] = PairedTimes::quantile(onsets, 0.5);
}
BENCHMARK(BM_ProbeRoundTripsBesideToneOnset)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QGuiApplication>(argc, argv);
}
