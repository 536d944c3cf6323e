// Joining a call, as the callee waits for it, on this machine. Run beside a server of its own:
//
//     tests/support/run-with-media-server.sh build/bench/bench_call_join
//
// Two applications composed as the entry point does (DesktopServices, the application object,
// their QML windows) on the loopback relay and the media server, in the test source mode. Alice
// calls; Bob's window rings; timed from Bob's click on « Répondre sans caméra » until Bob's room
// decodes the first audio of Alice's microphone: the answer on the relay, both joins, the server's
// subscriptions, ICE and DTLS, the first sealed frame opened and decoded. The profiles' clock
// follows the machine's, so the call's passes wait as long as they would for a person.
//
// Baseline, from the same run: two bare joins of the room client to a room on the same server,
// one after the other, until the second decodes the first audio of the first (the room's media
// alone, without the relay, the call's records or the windows).

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "MediaServerJoins.h"
#include "PairedTimes.h"

#include "ZelvoChat/Calls/CallParticipants.h"
#include "ZelvoChat/Calls/JanusMediaRoomClient.h"
#include "ZelvoChat/Calls/JanusTestRooms.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Workspace/ConversationList.h"
#include "relay/VideoRoutes.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/MediaServerProfiles.h"
#include "support/QuickItems.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <QGuiApplication>
#include <QQuickItem>

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>

using namespace parlume;
using namespace parlume::testing;
using bench::Clock;
using bench::decodedAudio;
using bench::followingTheMachine;

namespace {

constexpr int rounds = 8;

struct Calls : MediaServerProfiles {
    // One call: rung, answered (timed to Bob's first decoded audio of Alice), hung up.
    std::optional<Clock::duration> answerOnce(std::string& failure)
    {
        const QString audioCall = QStringLiteral("Appel audio");
        const auto callable = [&] {
            const QQuickItem* button = clickable(&alices->window(), audioCall);
            return button && button->isEnabled() && !video(*alices).context().activeCallID() &&
                   !video(*bobs).context().activeCallID();
        };
        if (!followingTheMachine(clock, callable) || !click(&alices->window(), audioCall)) {
            failure = "Alice cannot call";
            return std::nullopt;
        }
        if (!followingTheMachine(clock, [&] {
                return video(*bobs).sounds().ringing() &&
                       clickable(&bobs->window(), QStringLiteral("Répondre sans caméra"));
            })) {
            failure = "Bob's window does not ring";
            return std::nullopt;
        }
        const auto pressed = Clock::now();
        if (!click(&bobs->window(), QStringLiteral("Répondre sans caméra"))) {
            failure = "no answer button";
            return std::nullopt;
        }
        const auto heard = followingTheMachine(clock, [&] { return decodedAudio(received(*bobs, a)); });
        const auto took = Clock::now() - pressed;
        if (!heard) {
            failure = "Bob never decoded Alice: " + video(*bobs).context().error.value_or(QString()).toStdString() +
                      " / " + video(*alices).context().error.value_or(QString()).toStdString();
            return std::nullopt;
        }
        if (!click(&alices->window(), QStringLiteral("Raccrocher")) || !followingTheMachine(clock, [&] {
                return !video(*alices).context().activeCallID() && !video(*bobs).context().activeCallID() &&
                       relay.calls().directCalls().empty();
            })) {
            failure = "the call did not end";
            return std::nullopt;
        }
        return took;
    }
};

void BM_AnswerToFirstRemoteAudioBesideBareJoins(benchmark::State& state)
{
    if (qEnvironmentVariableIsEmpty("ZELVO_MEDIA_SERVER")) {
        state.SkipWithError("no media server: run through tests/support/run-with-media-server.sh");
        return;
    }
    Calls calls;
    bench::timeBesideBareJoins(
        state, rounds, [&](std::string& failure) { return calls.answerOnce(failure); },
        "answer pressed -> first remote audio", "two bare joins to the first audio");
}
BENCHMARK(BM_AnswerToFirstRemoteAudioBesideBareJoins)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QGuiApplication>(argc, argv);
}
