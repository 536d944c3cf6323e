// A shared application's sound through the media server, on this machine. Run beside a server of
// its own:
//
//     tests/support/run-with-media-server.sh build/bench/bench_shared_sound_trip
//
// One frame of the sound (960 bytes, 20 ms at 24 kHz) published on A's lossy data channel under the
// call's key, timed until B's player took it (its stream on B's output, once a sound server runs);
// p95 over the rounds, beside a bare packet of the same size through the same rooms in the same
// run (the server's data channel and its sealing alone). The voice's own latency through the
// server is the figure of bench_media_room. Then B's application thread runs no event for 200 ms
// of work while A's frames come every 20 ms: the frames that reached B's output during the block,
// and those dropped, into a sink that keeps time (there may be no sound server).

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
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

using namespace zelvo;
using namespace std::chrono_literals;

namespace {

constexpr int rounds = 50;

// B's player, fed as the call's share feeds it, on B's receiving thread; what it took, noted.
class Feeding : public StreamedData {
public:
    explicit Feeding(std::shared_ptr<StreamedData> player) : player_(std::move(player)) {}
    void take(const QString& identity, const QByteArray& payload) override
    {
        player_->take(identity, payload);
        const std::lock_guard hold(lock_);
        sharer_ = identity;
        if (payload == expected_) played_ = true;
    }
    void expect(const QByteArray& frame)
    {
        const std::lock_guard hold(lock_);
        expected_ = frame;
        played_ = false;
    }
    bool played()
    {
        const std::lock_guard hold(lock_);
        return played_;
    }
    QString sharer()
    {
        const std::lock_guard hold(lock_);
        return sharer_;
    }

private:
    std::shared_ptr<StreamedData> player_;
    std::mutex lock_;
    QByteArray expected_;
    QString sharer_;
    bool played_ = false;
};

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
    SharedApplicationAudio player;
    const auto feeding = std::make_shared<Feeding>(player.receiver());
    static_cast<MediaRoom&>(*bob).streamData(ScreenShareRoom::audioTopic, feeding);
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
            QByteArray expected(960, '\0');
            std::memcpy(expected.data(), &round, sizeof(round));
            feeding->expect(expected);
            const auto start = std::chrono::steady_clock::now();
            if (!alice->publishLossyData(ScreenShareRoom::audioTopic, expected) ||
                !parlume::bench::followingTheMachine(
                    clock, [&] { return feeding->played(); }, 10s)) {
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

    // B's application thread blocked: A's frames every 20 ms (sent from here, standing for the
    // other machine), into an output that keeps time.
    SharedApplicationAudio timed(nullptr, QByteArrayLiteral("fakesink name=sink sync=true"));
    static_cast<MediaRoom&>(*bob).streamData(ScreenShareRoom::audioTopic, timed.receiver());
    const QString sharer = feeding->sharer();
    if (!parlume::bench::followingTheMachine(
            clock,
            [&] {
                alice->publishLossyData(ScreenShareRoom::audioTopic, QByteArray(960, '\x02'));
                return timed.played(sharer) > 0;
            },
            10s)) {
        state.SkipWithError("no frame reached the timed output");
        return;
    }
    // What the warming brought plays out first (six frames at most wait, 120 ms).
    const auto warmed = std::chrono::steady_clock::now();
    parlume::bench::followingTheMachine(
        clock, [&] { return std::chrono::steady_clock::now() - warmed > 300ms; }, 2s);
    const quint64 before = timed.played(sharer);
    quint64 sent = 0;
    double work = 0;
    const auto blocked = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - blocked < 200ms) {
        if (std::chrono::steady_clock::now() - blocked >= sent * 20ms &&
            alice->publishLossyData(ScreenShareRoom::audioTopic, QByteArray(960, '\x03')))
            ++sent;
        work += std::sqrt(work + 1);
    }
    const quint64 playedBlocked = timed.played(sharer) - before;
    parlume::bench::followingTheMachine(
        clock, [&] { return timed.played(sharer) - before >= sent; }, 2s);
    const quint64 dropped = sent - std::min(sent, timed.played(sharer) - before);
    static_cast<MediaRoom&>(*bob).streamData(ScreenShareRoom::audioTopic, nullptr);
    benchmark::DoNotOptimize(work);
    state.counters["blocked_dropped"] = double(dropped);
    const double p95 = parlume::bench::PairedTimes::quantile(measured, 0.95);
    const double bareP95 = parlume::bench::PairedTimes::quantile(baseline, 0.95);
    state.counters["p95_ms"] = p95;
    state.counters["bare_p95_ms"] = bareP95;
    std::printf("shared sound frame A -> B's player, p95 %.1f ms (median %.1f); bare packet p95 %.1f ms (median "
                "%.1f); %zu rounds\n",
                p95, parlume::bench::PairedTimes::quantile(measured, 0.5), bareP95,
                parlume::bench::PairedTimes::quantile(baseline, 0.5), measured.size());
    std::printf("B's application thread blocked 200 ms: %u frames sent, %u reached B's output meanwhile, %u dropped\n",
                unsigned(sent), unsigned(playedBlocked), unsigned(dropped));
}
BENCHMARK(BM_SharedSoundFrameBesideABarePacket)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QGuiApplication>(argc, argv);
}
