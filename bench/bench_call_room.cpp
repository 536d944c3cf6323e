// What the main thread spends on the call room while 25 participants change 20 times a second
// (a camera switched, someone speaking): each change recomputes what the room shows (the sources
// and their order, the stage's source, the labels, the strip's marks, the header's faces and
// participant list), beside copying and ordering the room's participants alone, timed in the same
// loop. The figure is one change in milliseconds; 20 changes a second within 5 % of the main
// thread is 2.5 ms a change.

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "PairedTimes.h"

#include "ZelvoChat/Calls/CallRoomSources.h"

#include <chrono>

using namespace zelvo;
using Clock = std::chrono::steady_clock;

namespace {

CallRoomState roomOf(int people, int change)
{
    CallRoomState state;
    state.local = {.identity = QStringLiteral("me"), .metadata = {}, .publications = {}};
    for (int i = 0; i < people; ++i) {
        MediaParticipant participant{
            .identity = QStringLiteral("p%1").arg(i, 2, 10, QLatin1Char('0')), .metadata = {}, .publications = {}};
        participant.publications.push_back({.kind = MediaTrackPublication::Kind::audio, .track = QStringLiteral("a")});
        // A different camera is off at each change.
        participant.publications.push_back(
            {.kind = MediaTrackPublication::Kind::video, .track = QStringLiteral("v"), .muted = i == change % people});
        state.names[*participant.identity] = QStringLiteral("Participant %1").arg(i);
        state.remotes.push_back(std::move(participant));
    }
    state.activeSpeaker = QStringLiteral("p%1").arg(change % people, 2, 10, QLatin1Char('0'));
    return state;
}

// What the room's model reads of the rules after each change.
void showRoom(CallRoomState& state)
{
    state.visibleCameras = callroom::visibleCameras(state.local, state.remotes);
    const std::vector<CallRoomSource> sources = callroom::stageSources(state);
    benchmark::DoNotOptimize(callroom::stageSource(state));
    benchmark::DoNotOptimize(callroom::hiddenCameraCount(state));
    for (const CallRoomSource& source : sources) {
        benchmark::DoNotOptimize(callroom::label(state, source));
        benchmark::DoNotOptimize(callroom::thumbnailHighlighted(state, source));
    }
    const std::vector<MediaParticipant> remotes = callroom::remoteParticipants(state);
    for (int i = 0; i < std::min<int>(5, int(remotes.size())); ++i)
        benchmark::DoNotOptimize(callroom::remoteName(state, remotes[i], i));
    benchmark::DoNotOptimize(callroom::participantListHelp(state));
    benchmark::DoNotOptimize(callroom::stageFillsBox(state));
}

void BM_RoomChangeBesideParticipantsAlone(benchmark::State& benchmarkState)
{
    parlume::bench::PairedTimes times;
    int change = 0;
    for (auto _ : benchmarkState) {
        CallRoomState state = roomOf(25, change++);
        const auto t0 = Clock::now();
        showRoom(state);
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(callroom::remoteParticipants(state));
        const auto t2 = Clock::now();
        times.add(t1 - t0, t2 - t1);
    }
    times.report(benchmarkState, 1e-3);
}
BENCHMARK(BM_RoomChangeBesideParticipantsAlone)->Iterations(400)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runPairedBenchmarks<QCoreApplication>(
        argc, argv, {{"a change of a room of 25 participants", "BM_RoomChangeBesideParticipantsAlone", 2.5}});
}
