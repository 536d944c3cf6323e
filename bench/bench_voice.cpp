// Voice messages. Each figure beside a baseline measured in the same run:
// - 300 s of AAC (as the recorder writes it) decoded to 16 kHz float, as the transcription takes
//   it, beside the 8 s excerpt of the same file; target 500 ms;
// - a warm 8 s excerpt transcribed with the model loaded (PocketSphinx, with Debian's English
//   model where the French one would lie: no French model is packaged), beside decoding the
//   excerpt alone; target 1.8 s;
// - a click on play to sound, the bytes of a 30 s message in hand (decoding, the player, its
//   start; a silent output where the machine has no sound), beside decoding alone; target 100 ms.

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "PairedTimes.h"

#include "ZelvoChat/Platform/linux/GStreamerVoiceAudio.h"
#include "ZelvoChat/Platform/linux/PocketSphinxRecognition.h"
#include "ZelvoChat/Platform/linux/QtAudioClipPlayers.h"
#include "ZelvoChat/Voice/VoicePlayback.h"
#include "ZelvoChat/Voice/VoiceTranscriber.h"
#include "support/EncodedVoice.h"
#include "support/TaskRunner.h"

#include <QAudioDevice>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMediaDevices>
#include <QTemporaryDir>

#include <chrono>

using namespace parlume;
using Clock = std::chrono::steady_clock;

namespace {

const QString speechText = QStringLiteral(
    "Hello world. One two three four five six seven eight nine ten. The quick brown fox jumps over the lazy dog. "
    "Please call me tomorrow morning at seven. Thank you very much for listening to this message.");

void BM_Decode300SecondsBesideExcerpt(benchmark::State& state)
{
    static const QByteArray file = testing::silentVoiceFile(300);
    bench::PairedTimes times;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const zelvo::VoiceAudio whole = zelvo::decodeVoiceAudio(file, 16000, std::nullopt);
        const auto t1 = Clock::now();
        const zelvo::VoiceAudio excerpt = zelvo::decodeVoiceAudio(file, 16000, 8);
        const auto t2 = Clock::now();
        if (whole.seconds() < 299 || excerpt.frames() != 8 * 16000) state.SkipWithError("wrong length");
        times.add(t1 - t0, t2 - t1);
    }
    times.report(state, 1e-3);
}
BENCHMARK(BM_Decode300SecondsBesideExcerpt)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_WarmExcerptBesideDecoding(benchmark::State& state)
{
    static const QByteArray speech = testing::spokenVoiceFile(speechText);
    QTemporaryDir models;
    QFile::link(QStringLiteral("/usr/share/pocketsphinx/model/en-us"),
                QDir(models.path()).filePath(QStringLiteral("fr-FR")));
    zelvo::PocketSphinxRecognition recognition(models.path());
    zelvo::VoiceTranscriber transcriber({.recognition = &recognition});
    // The warm-up: the model loads on the first recognition and stays.
    testing::runTask(transcriber.transcribeExcerpt(speech), std::chrono::seconds(60));
    bench::PairedTimes times;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const VoiceTranscript excerpt =
            testing::runTask(transcriber.transcribeExcerpt(speech), std::chrono::seconds(60));
        const auto t1 = Clock::now();
        const zelvo::VoiceAudio decoded = zelvo::decodeVoiceAudio(speech, 16000, 8);
        const auto t2 = Clock::now();
        if (excerpt.text.isEmpty()) state.SkipWithError("nothing recognised");
        benchmark::DoNotOptimize(decoded);
        times.add(t1 - t0, t2 - t1);
    }
    times.report(state, 1e-3);
}
BENCHMARK(BM_WarmExcerptBesideDecoding)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_ClickToSoundBesideDecoding(benchmark::State& state)
{
    static const QByteArray message = testing::silentVoiceFile(30);
    // The machine's output, else a silent one at the clock's pace.
    zelvo::QtAudioClipPlayers speakers(QMediaDevices::defaultAudioOutput().isNull() ? &ContinuousClock::system()
                                                                                    : nullptr);
    bench::PairedTimes times;
    for (auto _ : state) {
        zelvo::VoicePlayback playback(speakers, ContinuousClock::system());
        const auto t0 = Clock::now();
        testing::runTask(playback.play([](CancellationToken) -> QCoro::Task<QByteArray> { co_return message; }, {}));
        const auto t1 = Clock::now();
        const zelvo::VoiceAudio decoded =
            zelvo::decodeVoiceAudio(message, zelvo::QtAudioClipPlayers::sampleRate, std::nullopt);
        const auto t2 = Clock::now();
        if (!playback.playing()) state.SkipWithError("no sound");
        benchmark::DoNotOptimize(decoded);
        playback.reset();
        times.add(t1 - t0, t2 - t1);
    }
    times.report(state, 1e-3);
}
BENCHMARK(BM_ClickToSoundBesideDecoding)->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runPairedBenchmarks<QGuiApplication>(
        argc, argv,
        {{"300 s of AAC decoded to 16 kHz float", "BM_Decode300SecondsBesideExcerpt", 500},
         {"a warm 8 s excerpt transcribed", "BM_WarmExcerptBesideDecoding", 1800},
         {"a click on play to sound, bytes in hand", "BM_ClickToSoundBesideDecoding", 100}});
}
