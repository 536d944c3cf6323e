// Putting a call on hold to answer a second one, as the one who answers waits for it. Run beside a
// server of its own:
//
//     tests/support/run-with-media-server.sh build/bench/bench_held_call
//
// Three applications composed as the entry point does (DesktopServices, the application object,
// their QML windows) on the loopback relay and the media server, in the test source mode. Bob is
// in a call with Alice; Carol calls him; timed from Bob's click on « Attente et répondre » on the
// waiting card until Bob's room decodes the first audio of Carol's microphone: the fresh status
// that checks the waiting call, the current room left and kept at the relay, the answer, the new
// join, the first sealed frame opened and decoded. The profiles' clock follows the machine's.
//
// Baseline, from the same run: Carol calls Bob while he is in no call, and Bob answers with
// « Répondre sans caméra », timed the same way: a plain answer's join.

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "FollowingTheMachine.h"
#include "PairedTimes.h"

#include "ZelvoChat/Calls/JanusMediaRoomClient.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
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
using Clock = std::chrono::steady_clock;

namespace {

using bench::followingTheMachine;

constexpr int rounds = 6;

// Alice and Bob as in every call through the windows, and Carol, a friend of Bob's.
struct ThreeProfiles : MediaServerProfiles {
    ThreeProfiles() { startCarol(b, *bobs); }

    bool idle()
    {
        return !video(*alices).context().activeCallID() && !video(*bobs).context().activeCallID() &&
               !video(*carols).context().activeCallID() && !video(*bobs).context().heldCall &&
               relay.calls().directCalls().empty();
    }
    bool calls(DesktopProfile& from)
    {
        const QString audioCall = QStringLiteral("Appel audio");
        return followingTheMachine(clock,
                                   [&] {
                                       const QQuickItem* button = clickable(&from.window(), audioCall);
                                       return button && button->isEnabled() && !video(from).context().activeCallID();
                                   }) &&
               click(&from.window(), audioCall);
    }
    // Bob presses `answer` once it shows; timed to his first decoded audio of Carol.
    std::optional<Clock::duration> answersCarol(const QString& answer, std::string& failure)
    {
        if (!followingTheMachine(clock, [&] { return clickable(&bobs->window(), answer) != nullptr; })) {
            failure = "no « " + answer.toStdString() + " » in Bob's window";
            return std::nullopt;
        }
        const auto pressed = Clock::now();
        if (!click(&bobs->window(), answer)) {
            failure = "the answer cannot be pressed";
            return std::nullopt;
        }
        const auto heard = followingTheMachine(clock, [&] {
            const auto media = received(*bobs, c);
            return media && !media->recentAudio().empty();
        });
        if (!heard) {
            failure = "Bob never decoded Carol: " + video(*bobs).context().error.value_or(QString()).toStdString();
            return std::nullopt;
        }
        return Clock::now() - pressed;
    }
    bool hangsUp(DesktopProfile& profile)
    {
        return followingTheMachine(clock, [&] { return clickable(&profile.window(), QStringLiteral("Raccrocher")); }) &&
               click(&profile.window(), QStringLiteral("Raccrocher"));
    }

    // Bob with Alice holds her to answer Carol; then Carol and Alice hang up.
    std::optional<Clock::duration> holdOnce(std::string& failure)
    {
        if (!followingTheMachine(clock, [&] { return idle(); }) ||
            !callAndAnswer(QStringLiteral("Répondre sans caméra"))) {
            failure = "Alice and Bob are not in a call";
            return std::nullopt;
        }
        if (!calls(*carols)) {
            failure = "Carol cannot call";
            return std::nullopt;
        }
        const auto took = answersCarol(QStringLiteral("Attente et répondre"), failure);
        if (!took) return std::nullopt;
        if (!hangsUp(*carols) || !followingTheMachine(clock, [&] {
                return !video(*bobs).context().heldCall && video(*bobs).context().room &&
                       !video(*bobs).context().connecting;
            })) {
            failure = "Bob did not take Alice back";
            return std::nullopt;
        }
        if (!hangsUp(*alices) || !followingTheMachine(clock, [&] { return idle(); })) {
            failure = "the calls did not end";
            return std::nullopt;
        }
        return took;
    }
    // Carol calls Bob, who is in no call, and he answers.
    std::optional<Clock::duration> answerOnce(std::string& failure)
    {
        if (!followingTheMachine(clock, [&] { return idle(); }) || !calls(*carols)) {
            failure = "Carol cannot call";
            return std::nullopt;
        }
        const auto took = answersCarol(QStringLiteral("Répondre sans caméra"), failure);
        if (!took) return std::nullopt;
        if (!hangsUp(*carols) || !followingTheMachine(clock, [&] { return idle(); })) {
            failure = "the call did not end";
            return std::nullopt;
        }
        return took;
    }
};

void BM_HoldAndAnswerToFirstAudioBesideAPlainAnswer(benchmark::State& state)
{
    if (qEnvironmentVariableIsEmpty("ZELVO_MEDIA_SERVER")) {
        state.SkipWithError("no media server: run through tests/support/run-with-media-server.sh");
        return;
    }
    ThreeProfiles profiles;
    std::vector<double> measured, baseline;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            std::string failure;
            const auto held = profiles.holdOnce(failure);
            const auto plain = held ? profiles.answerOnce(failure) : std::nullopt;
            if (!held || !plain) {
                state.SkipWithError(failure.c_str());
                return;
            }
            measured.push_back(std::chrono::duration<double, std::milli>(*held).count());
            baseline.push_back(std::chrono::duration<double, std::milli>(*plain).count());
        }
    }
    using bench::PairedTimes;
    state.counters["median_ms"] = PairedTimes::quantile(measured, 0.5);
    state.counters["p95_ms"] = PairedTimes::quantile(measured, 0.95);
    state.counters["plain_median_ms"] = PairedTimes::quantile(baseline, 0.5);
    state.counters["plain_p95_ms"] = PairedTimes::quantile(baseline, 0.95);
    std::printf("hold and answer pressed -> the waiting caller's first audio: median %.1f ms, p95 %.1f ms "
                "(target 1500 ms); a plain answer to the first audio: median %.1f ms, p95 %.1f ms; %zu rounds\n",
                PairedTimes::quantile(measured, 0.5), PairedTimes::quantile(measured, 0.95),
                PairedTimes::quantile(baseline, 0.5), PairedTimes::quantile(baseline, 0.95), measured.size());
}
BENCHMARK(BM_HoldAndAnswerToFirstAudioBesideAPlainAnswer)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QGuiApplication>(argc, argv);
}
