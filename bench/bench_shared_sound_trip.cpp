// A shared application's sound through the media server, on this machine. Run beside a server of
// its own:
//
//     tests/support/run-with-media-server.sh build/bench/bench_shared_sound_trip
//
// One frame of the sound (960 bytes, 20 ms at 24 kHz) published on A's lossy data channel under the
// call's key, timed until B's player took it (its stream on B's output, once a sound server runs);
// p95 over the rounds, beside a bare packet of the same size through the same rooms in the same
// run (the server's data channel and its sealing alone). The voice's own latency through the
// server is the figure of bench_media_room.

#include <benchmark/benchmark.h>

#include "BareDataTrip.h"
#include "BenchmarkMain.h"
#include "FollowingTheMachine.h"
#include "MediaServerRoom.h"
#include "PairedTimes.h"

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ZelvoChat/Calls/SharedApplicationAudio.h"
#include "ZelvoChat/ScreenShare/ScreenShareRoom.h"

#include <QGuiApplication>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

using namespace zelvo;
using namespace std::chrono_literals;

namespace {

constexpr int rounds = 50;

void BM_SharedSoundFrameBesideABarePacket(benchmark::State& state)
{
    const std::optional<testing::JanusTestRooms> server = parlume::bench::mediaServerRoom(state);
    if (!server) return;
    parlume::ManualClock clock;
    const QByteArray key(32, '\x21');
    const auto alice = server->join(QStringLiteral("alice"), 440, key, false);
    const auto bob = server->join(QStringLiteral("bob"), 660, key, false);
    if (!alice || !bob ||
        !parlume::bench::followingTheMachine(
            clock, [&] { return bob->receivedFrom(QStringLiteral("alice")) != nullptr; }, 20s)) {
        state.SkipWithError("the call did not start");
        return;
    }
    if (!parlume::bench::followingTheMachine(
            clock, [&] { return alice->dataReady(JanusMediaRoom::DataDelivery::lossy); }, 20s)) {
        state.SkipWithError("the lossy data channels did not open");
        return;
    }
    // B's player, fed as the call's share feeds it.
    SharedApplicationAudio player;
    QByteArray expected;
    bool played = false;
    const QMetaObject::Connection feeding =
        QObject::connect(bob.get(), &MediaRoom::dataReceived, &player,
                         [&](const QString& identity, const QString& topic, const QByteArray& payload) {
                             if (topic != ScreenShareRoom::audioTopic) return;
                             player.play(identity, payload);
                             if (payload == expected) played = true;
                         });
    // Once a packet went through: B's subscription opens its data channel after the media.
    bool warm = false;
    for (int attempt = 0; attempt < 100 && !warm; ++attempt) {
        alice->publishLossyData(ScreenShareRoom::audioTopic, QByteArray(960, '\x01'));
        warm = parlume::bench::followingTheMachine(
                   clock, [&] { return !player.sources().isEmpty(); }, 1s)
                   .has_value();
    }
    if (!warm) {
        state.SkipWithError("no frame of the sound reached B");
        return;
    }
    std::vector<double> measured, baseline;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            expected = QByteArray(960, '\0');
            std::memcpy(expected.data(), &round, sizeof(round));
            played = false;
            const auto start = std::chrono::steady_clock::now();
            if (!alice->publishLossyData(ScreenShareRoom::audioTopic, expected) ||
                !parlume::bench::followingTheMachine(
                    clock, [&] { return played; }, 10s)) {
                state.SkipWithError("a frame never reached B's player");
                return;
            }
            measured.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            QByteArray bare(960, '\x5a');
            std::memcpy(bare.data(), &round, sizeof(round));
            const auto trip = parlume::bench::bareTrip(*alice, *bob, clock, bare, parlume::bench::Delivery::lossy);
            if (!trip) {
                state.SkipWithError("a bare packet was lost");
                return;
            }
            baseline.push_back(std::chrono::duration<double, std::milli>(*trip).count());
        }
    }
    QObject::disconnect(feeding);
    const double p95 = parlume::bench::PairedTimes::quantile(measured, 0.95);
    const double bareP95 = parlume::bench::PairedTimes::quantile(baseline, 0.95);
    state.counters["p95_ms"] = p95;
    state.counters["bare_p95_ms"] = bareP95;
    std::printf("shared sound frame A -> B's player, p95 %.1f ms (median %.1f); bare packet p95 %.1f ms (median "
                "%.1f); %zu rounds\n",
                p95, parlume::bench::PairedTimes::quantile(measured, 0.5), bareP95,
                parlume::bench::PairedTimes::quantile(baseline, 0.5), measured.size());
}
BENCHMARK(BM_SharedSoundFrameBesideABarePacket)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QGuiApplication>(argc, argv);
}
