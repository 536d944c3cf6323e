// A call's media coming back after the link to the media server was cut, on this machine. Run
// beside a server of its own:
//
//     tests/support/run-with-media-server.sh build/bench/bench_call_recovery
//
// Two applications composed as the entry point does (DesktopServices, the application object,
// their QML windows) on the loopback relay and the media server, in the test source mode, each
// reaching the server through a door the benchmark shuts. Once a call of theirs carries Bob's tone
// to Alice, the door shuts until both windows say « Reconnexion à l’appel… »; timed from the door
// opening again until Alice's new room decodes Bob's tone: the recovery's pause, the fresh room
// access from the relay, both rooms joined again, ICE and DTLS, the first sealed frame opened. The
// profiles' clock follows the machine's, so the recovery's pauses last as long as for a person.
//
// Baseline, from the same run: two bare joins of the room client to a room on the same server,
// until the second decodes the first audio of the first (a fresh join's media alone).

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "MediaServerJoins.h"
#include "PairedTimes.h"

#include "ZelvoChat/Calls/CallParticipants.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "relay/VideoRoutes.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/MediaServerProfiles.h"
#include "support/QuickItems.h"

#include <QGuiApplication>

#include <cstdio>

using namespace parlume;
using namespace parlume::testing;
using bench::Clock;
using bench::decodedAudio;
using bench::followingTheMachine;

namespace {

constexpr int rounds = 6;

struct Outage : MediaServerProfiles {
    Outage() : MediaServerProfiles(testTone(660), true) {}

    // One cut: the door shut until both reconnect, then timed from its opening to Alice's new room
    // decoding Bob.
    std::optional<Clock::duration> cutOnce(std::string& failure)
    {
        const std::shared_ptr<zelvo::MediaRoom> before = video(*alices).context().room;
        door->shut();
        if (!followingTheMachine(
                clock, [&] { return video(*alices).context().recovering && video(*bobs).context().recovering; })) {
            failure = "the call did not start reconnecting";
            return std::nullopt;
        }
        if (!door->open()) {
            failure = "the door did not open";
            return std::nullopt;
        }
        const auto back = followingTheMachine(
            clock,
            [&] {
                return video(*alices).context().room && video(*alices).context().room != before &&
                       decodedAudio(received(*alices, b));
            },
            std::chrono::seconds(60));
        if (!back) {
            failure =
                "Alice never heard Bob again: " + video(*alices).context().error.value_or(QString()).toStdString();
            return std::nullopt;
        }
        // Both settled before the next cut.
        if (!followingTheMachine(
                clock, [&] { return !video(*alices).context().recovering && !video(*bobs).context().recovering; })) {
            failure = "the recovery did not finish";
            return std::nullopt;
        }
        return back;
    }
};

void BM_LinkReturnToRemoteAudioBesideAFreshJoin(benchmark::State& state)
{
    if (qEnvironmentVariableIsEmpty("ZELVO_MEDIA_SERVER")) {
        state.SkipWithError("no media server: run through tests/support/run-with-media-server.sh");
        return;
    }
    Outage outage;
    if (!outage.callAndAnswer(QStringLiteral("Répondre sans caméra")) ||
        !followingTheMachine(outage.clock, [&] { return decodedAudio(outage.received(*outage.alices, outage.b)); })) {
        state.SkipWithError("the call did not connect");
        return;
    }
    bench::timeBesideBareJoins(
        state, rounds, [&](std::string& failure) { return outage.cutOnce(failure); },
        "link back -> remote audio again (target 5000 ms)", "a fresh join to the first audio");
}
BENCHMARK(BM_LinkReturnToRemoteAudioBesideAFreshJoin)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QGuiApplication>(argc, argv);
}
