// A shared screen's first picture at the other side, on this machine. Run beside a server of its
// own:
//
//     tests/support/run-with-media-server.sh build/bench/bench_screen_share_first_picture
//
// Alice and Bob in a room of the media server, in the test source mode. Timed from Alice's share
// (the publication of her screen, then 1920 × 1080 pictures at 15 a second as the capture hands
// them) until Bob decodes its first picture: the second publisher's join, ICE and DTLS, Bob's
// subscription, the first key frame sealed, opened and decoded. The capture's own start (a window
// found and its first copy) comes before and is not in the figure.
//
// Baseline, from the same run: a third participant joining with her camera, until Bob decodes her
// first picture (a new publisher of the room with its own connection, as a share is).

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "PairedTimes.h"

#include <QGuiApplication>

#include <chrono>
#include <cstdio>
#include <optional>

#include "ZelvoChat/Calls/CallScreenShare.h"
#include "ZelvoChat/Calls/JanusMediaRoomClient.h"
#include "ZelvoChat/Calls/JanusTestRooms.h"
#include "support/TaskRunner.h"

using namespace parlume::testing;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int rounds = 6;
const QByteArray key(32, '\x21');

std::optional<Clock::duration> untilPicture(const std::function<bool()>& decoded, const std::function<void()>& tick)
{
    const auto start = Clock::now();
    QElapsedTimer pace;
    pace.start();
    while (!decoded()) {
        if (Clock::now() - start > std::chrono::seconds(30)) return std::nullopt;
        // A picture every 1/15 s, as the capture's pace.
        if (tick && pace.elapsed() >= 66) {
            pace.restart();
            tick();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return Clock::now() - start;
}

bool decodedPicture(const std::shared_ptr<zelvo::ReceivedMedia>& received)
{
    return received && received->decodedVideoFrames.load() > 0;
}

void BM_ShareToFirstPictureBesideACameraJoining(benchmark::State& state)
{
    if (qEnvironmentVariableIsEmpty("ZELVO_MEDIA_SERVER")) {
        state.SkipWithError("no media server: run through tests/support/run-with-media-server.sh");
        return;
    }
    auto picture = std::make_shared<zelvo::MemoryPixelBuffer>(QSize(1920, 1080));
    // `publishing`: the part of each share's time until the media server took Alice's publication.
    std::vector<double> measured, baseline, publishing;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            zelvo::testing::JanusTestRooms rooms;
            if (!rooms.createRoom()) {
                state.SkipWithError("no room");
                return;
            }
            const auto alice = rooms.join(QStringLiteral("alice"), 440, key, false);
            const auto bob = rooms.join(QStringLiteral("bob"), 660, key, false);
            if (!alice || !bob || !processEventsUntil([&] { return !bob->remoteParticipants().empty(); })) {
                state.SkipWithError("the room did not fill");
                return;
            }
            const auto started = Clock::now();
            const std::shared_ptr<zelvo::ScreenVideoTrack> screen =
                runTask(zelvo::screenShareRoom(alice)->publishScreen(zelvo::ScreenTrackOptions{}));
            const auto publishedAt = Clock::now();
            screen->send(picture);
            const auto shared =
                untilPicture([&] { return decodedPicture(bob->receivedFrom(QStringLiteral("alice#screen"))); },
                             [&] { screen->send(picture); });
            const auto sharedTook = Clock::now() - started;

            const auto joining = Clock::now();
            const auto carol = rooms.join(QStringLiteral("carol"), 880, key, true);
            const auto camera =
                carol ? untilPicture([&] { return decodedPicture(bob->receivedFrom(QStringLiteral("carol"))); }, {})
                      : std::nullopt;
            const auto cameraTook = Clock::now() - joining;
            if (!shared || !camera) {
                state.SkipWithError(shared ? "Carol's camera never came" : "the share never came");
                return;
            }
            measured.push_back(std::chrono::duration<double, std::milli>(sharedTook).count());
            publishing.push_back(std::chrono::duration<double, std::milli>(publishedAt - started).count());
            baseline.push_back(std::chrono::duration<double, std::milli>(cameraTook).count());
            runTask(screen->unpublish());
            for (const auto& room : {carol, bob, alice})
                runTask(room->leave());
        }
    }
    using parlume::bench::PairedTimes;
    state.counters["median_ms"] = PairedTimes::quantile(measured, 0.5);
    state.counters["p95_ms"] = PairedTimes::quantile(measured, 0.95);
    state.counters["camera_median_ms"] = PairedTimes::quantile(baseline, 0.5);
    std::printf("share -> first picture at the other side: median %.1f ms, p95 %.1f ms; a camera joining -> its "
                "first picture: median %.1f ms, p95 %.1f ms; %zu rounds\n",
                PairedTimes::quantile(measured, 0.5), PairedTimes::quantile(measured, 0.95),
                PairedTimes::quantile(baseline, 0.5), PairedTimes::quantile(baseline, 0.95), measured.size());
    std::printf("of the share's time, until its publication is taken: median %.1f ms; after it, until Bob's first "
                "picture: the rest\n",
                PairedTimes::quantile(publishing, 0.5));
}
BENCHMARK(BM_ShareToFirstPictureBesideACameraJoining)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QGuiApplication>(argc, argv);
}
