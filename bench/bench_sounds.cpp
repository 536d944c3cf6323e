// The sound settings. Each figure beside a baseline measured in the same run:
// - a 29 s stereo WAV at 48 kHz rendered to the clip WAV, beside GStreamer decoding the same
//   section alone; target 400 ms;
// - the same with a 29 s MP3; target 600 ms;
// - a pass of the account's sound synchronisation with nothing changed over the 26 slots (all of
//   them on the relay), beside the one listing request it makes; target 50 ms.

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "PairedTimes.h"

#include "ParlumeCore/Account/ClipWave.h"
#include "ZelvoChat/Events/RelayEvents.h"
#include "ZelvoChat/Platform/linux/GStreamerClipRendering.h"
#include "ZelvoChat/Sounds/AccountSoundSettings.h"
#include "support/AccountDevices.h"
#include "support/SoxSounds.h"
#include "support/TaskRunner.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <chrono>

using namespace parlume;
using Clock = std::chrono::steady_clock;

namespace {

void renderBesideDecoding(benchmark::State& state, const char* name, const QStringList& format)
{
    QTemporaryDir dir;
    const QString file = parlume::testing::soxSound(QDir(dir.path()), QString::fromLatin1(name), format, "30 sine 440");
    bench::PairedTimes times;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const QByteArray clip = zelvo::renderClipWaveNow(file, 0, 29, 1);
        const auto t1 = Clock::now();
        const auto decoded = zelvo::decodeAudioSection(file, 0, 29);
        const auto t2 = Clock::now();
        if (!clipwave::isValid(clip) || decoded.frames() == 0) state.SkipWithError("nothing rendered");
        times.add(t1 - t0, t2 - t1);
    }
    times.report(state, 1e-3);
}

void BM_Render29SecondWavBesideDecoding(benchmark::State& state)
{
    renderBesideDecoding(state, "stereo.wav", {"-r", "48000", "-c", "2", "-b", "16"});
}
BENCHMARK(BM_Render29SecondWavBesideDecoding)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_Render29SecondMp3BesideDecoding(benchmark::State& state)
{
    renderBesideDecoding(state, "stereo.mp3", {"-r", "44100", "-c", "2"});
}
BENCHMARK(BM_Render29SecondMp3BesideDecoding)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_QuietPassBesideListing(benchmark::State& state)
{
    parlume::testing::AccountDevices devices;
    QTemporaryDir dir;
    SettingsStore store(dir.filePath(QStringLiteral("settings.json")));
    zelvo::AccountSoundSettings sounds(store, dir.filePath(QStringLiteral("sounds")));
    zelvo::RelayEvents events;
    const AccountSoundsClient client(devices.first, devices.identity);
    for (const zelvo::SoundSlot slot : zelvo::allSoundSlots()) {
        parlume::testing::runTask(client.store(zelvo::SoundChoice{zelvo::defaultChoice(slot)},
                                               zelvo::rawValue(slot) + QStringLiteral(".tone"), false));
        parlume::testing::runTask(
            client.store(std::int64_t(50), zelvo::rawValue(slot) + QStringLiteral(".volume"), false));
    }
    CancellationSource stop;
    auto run = sounds.synchronize(devices.first, devices.identity, events, stop.token());
    if (!parlume::testing::processEventsUntil([&] { return sounds.passes() > 0; }))
        state.SkipWithError("no first pass");
    const int read = sounds.recordsRead();
    bench::PairedTimes times;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        parlume::testing::runTask(sounds.refresh(client, sounds.epoch()));
        const auto t1 = Clock::now();
        const auto listed = parlume::testing::runTask(client.revisions());
        const auto t2 = Clock::now();
        if (listed.size() != 52 || sounds.recordsRead() != read) state.SkipWithError("a quiet pass read records");
        times.add(t1 - t0, t2 - t1);
    }
    times.report(state, 1e-3);
    stop.cancel();
    parlume::testing::runTask(std::move(run));
}
BENCHMARK(BM_QuietPassBesideListing)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runPairedBenchmarks<QGuiApplication>(
        argc, argv,
        {{"a 29 s stereo WAV rendered to the clip WAV", "BM_Render29SecondWavBesideDecoding", 400},
         {"a 29 s MP3 rendered to the clip WAV", "BM_Render29SecondMp3BesideDecoding", 600},
         {"a quiet pass over the 26 slots", "BM_QuietPassBesideListing", 50}});
}
