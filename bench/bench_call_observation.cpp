// What the main thread spends following a room of 25 participants who announce 100 changes a
// second (speakers, link readings, tracks): the room's observation and one per participant, each
// reading its snapshot once at the end of a 50 ms window, against a snapshot read at every
// announcement, timed in the same loop. The figure is one 50 ms window in milliseconds; the target
// is 1 ms of it.

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "PairedTimes.h"

#include "ZelvoChat/Calls/CallObservation.h"

#include <chrono>
#include <memory>
#include <vector>

using namespace zelvo;
using Clock = std::chrono::steady_clock;
using Kind = MediaTrackPublication::Kind;

namespace {

class BusyRoom : public MediaRoom {
public:
    explicit BusyRoom(int people)
    {
        local.identity = QStringLiteral("me");
        local.serial = nextMediaParticipantSerial();
        for (int i = 0; i < people; ++i) {
            MediaParticipant p;
            p.identity = QStringLiteral("p%1").arg(i, 2, 10, QLatin1Char('0'));
            p.serial = nextMediaParticipantSerial();
            p.publications = {{Kind::audio, QStringLiteral("a%1").arg(i)}, {Kind::video, QStringLiteral("v%1").arg(i)}};
            others.push_back(std::move(p));
        }
    }
    bool connected() const override { return true; }
    const MediaParticipant& localParticipant() const override { return local; }
    std::vector<MediaParticipant> remoteParticipants() const override { return others; }
    QCoro::Task<void> leave() override { co_return; }
    bool speaking(const QString& identity) const override { return identity == speaker; }
    // A change: another one speaks.
    void announce(int change)
    {
        speaker = others[std::size_t(change) % others.size()].identity.value_or(QString());
        Q_EMIT speakersChanged({speaker});
    }

    MediaParticipant local;
    std::vector<MediaParticipant> others;
    QString speaker;
};

// 100 changes a second: 5 in a window of 50 ms.
constexpr int changesPerWindow = 5;

void BM_WindowOfObservationsBesideASnapshotPerAnnouncement(benchmark::State& benchmarkState)
{
    parlume::bench::PairedTimes times;
    auto room = std::make_shared<BusyRoom>(25);
    parlume::ManualClock clock;
    std::vector<std::unique_ptr<CallObjectObservation>> observations;
    observations.push_back(
        std::make_unique<CallObjectObservation>(CallObjectObservation::Target{room, std::nullopt}, clock));
    for (const MediaParticipant& p : room->others)
        observations.push_back(
            std::make_unique<CallObjectObservation>(CallObjectObservation::Target{room, p.serial}, clock));
    int change = 0;
    for (auto _ : benchmarkState) {
        const auto t0 = Clock::now();
        for (int i = 0; i < changesPerWindow; ++i)
            room->announce(change++);
        QCoreApplication::processEvents();
        clock.advance(CallObjectObservation::window);
        QCoreApplication::processEvents();
        const auto t1 = Clock::now();
        // The baseline: every view reads its snapshot at every announcement.
        for (int i = 0; i < changesPerWindow; ++i) {
            room->speaker = room->others[std::size_t(change++) % room->others.size()].identity.value_or(QString());
            benchmark::DoNotOptimize(CallRoomSnapshot::of(room.get()));
            for (const MediaParticipant& p : room->others)
                benchmark::DoNotOptimize(CallParticipantSnapshot::of(room.get(), p.serial));
        }
        const auto t2 = Clock::now();
        times.add(t1 - t0, t2 - t1);
    }
    times.report(benchmarkState, 1e-3);
}
BENCHMARK(BM_WindowOfObservationsBesideASnapshotPerAnnouncement)->Iterations(400)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runPairedBenchmarks<QCoreApplication>(argc, argv,
                                                 {{"a 50 ms window of 25 participants announcing 100 changes a second",
                                                   "BM_WindowOfObservationsBesideASnapshotPerAnnouncement", 1.0}});
}
