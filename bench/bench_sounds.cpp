// The sound settings. Each figure beside a baseline measured in the same run:
// - a 29 s stereo WAV at 48 kHz rendered to the clip WAV, beside GStreamer decoding the same
//   section alone; target 400 ms;
// - the same with a 29 s MP3; target 600 ms;
// - a pass of the account's sound synchronisation with nothing changed over the 26 slots (all of
//   them on the relay), beside the one listing request it makes; target 50 ms;
// - a slot's sound started with its samples already decoded, until the output has taken its first
//   samples, beside a fresh media player per play of the same file; target 30 ms. Both play on a
//   null output of a private sound server.

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "PairedTimes.h"

#include "ParlumeCore/Account/ClipWave.h"
#include "ZelvoChat/Events/RelayEvents.h"
#include "ZelvoChat/Platform/linux/GStreamerClipRendering.h"
#include "ZelvoChat/Platform/linux/WaveSound.h"
#include "ZelvoChat/Sounds/AccountSoundSettings.h"
#include "support/AccountDevices.h"
#include "support/PrivateSoundServer.h"
#include "support/SoxSounds.h"
#include "support/TaskRunner.h"

#include <QAudioOutput>
#include <QGuiApplication>
#include <QMediaPlayer>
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

void BM_PlayToFirstSampleBesideMediaPlayer(benchmark::State& state)
{
    parlume::testing::PrivateSoundServer server;
    if (!server.start(false)) {
        state.SkipWithError("no private sound server");
        return;
    }
    QTemporaryDir dir;
    SettingsStore store(dir.filePath(QStringLiteral("settings.json")));
    const zelvo::AccountSoundSettings sounds(store, dir.filePath(QStringLiteral("sounds")));
    // As a slot keeps it between plays: decoded once.
    const auto player = sounds.makePlayer(zelvo::SoundSlot::sent);
    const auto path = sounds.filePath(zelvo::SoundSlot::sent);
    if (!player || !path) {
        state.SkipWithError("the slot has no sound");
        return;
    }
    const QUrl source(QStringLiteral("qrc") + *path);
    bench::PairedTimes times;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const bool started = player->start();
        const bool out =
            started && parlume::testing::processEventsUntil([&] { return player->processedMicroseconds() > 0; });
        const auto t1 = Clock::now();
        player->stop();

        const auto t2 = Clock::now();
        QMediaPlayer fresh;
        QAudioOutput output;
        fresh.setAudioOutput(&output);
        fresh.setSource(source);
        fresh.play();
        const bool heard = parlume::testing::processEventsUntil([&] { return fresh.position() > 0; });
        const auto t3 = Clock::now();
        fresh.stop();
        if (!out || !heard) state.SkipWithError("a sound never reached the output");
        times.add(t1 - t0, t3 - t2);
    }
    times.report(state, 1e-3);
}
BENCHMARK(BM_PlayToFirstSampleBesideMediaPlayer)->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runPairedBenchmarks<QGuiApplication>(
        argc, argv,
        {{"a 29 s stereo WAV rendered to the clip WAV", "BM_Render29SecondWavBesideDecoding", 400},
         {"a 29 s MP3 rendered to the clip WAV", "BM_Render29SecondMp3BesideDecoding", 600},
         {"a quiet pass over the 26 slots", "BM_QuietPassBesideListing", 50},
         {"a slot's play to its first sample out", "BM_PlayToFirstSampleBesideMediaPlayer", 30}});
}
