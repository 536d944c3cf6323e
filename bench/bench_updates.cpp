// What the user waits for once an update is downloaded: checking a 150 MB archive against its
// signed manifest (length and SHA-256, read in pieces), beside `sha256sum` of the same file, timed
// in the same loop (target 0.5 s).

#include "update-driver/ReleaseVerification.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "PairedTimes.h"

#include <chrono>

using namespace zelvo::updates;
using Clock = std::chrono::steady_clock;

namespace {

// Builds the archive and its matching manifest once, outside the timed loop, then times the
// verification and the external tool back to back on that same file. Each iteration gives one pair
// of durations, which PairedTimes collects and reports after the loop.
void BM_ArchiveBesideSha256sum(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("zelvochat-413.tar.zst"));
    QCryptographicHash digest(QCryptographicHash::Sha256);
    {
        // The inner scope closes the file, flushing buffered writes before either contender reads
        // it.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return state.SkipWithError("cannot write the archive");
        QByteArray piece(1024 * 1024, Qt::Uninitialized);
        for (int i = 0; i < 150; ++i) {
            // Within a piece the bytes repeat every 256, since 7 * 256 wraps to 0; i shifts the
            // start, so piece 1 begins at 131 where piece 0 begins at 0.
            for (qsizetype j = 0; j < piece.size(); ++j)
                piece[j] = char((i * 131 + j * 7) & 0xff);
            file.write(piece);
            digest.addData(piece);
        }
    }
    const ReleaseManifest manifest{413, QStringLiteral("1.5.0"), digest.result(), 150 * 1024 * 1024};
    parlume::bench::PairedTimes times;
    int pair = 0;
    for (auto _ : state) {
        const auto verify = [&] { verifyArchive(path, manifest); };
        const auto tool = [&] {
            // The tool's time includes starting its process.
            QProcess process;
            process.start(QStringLiteral("sha256sum"), {path});
            // -1 waits without a timeout.
            process.waitForFinished(-1);
            benchmark::DoNotOptimize(process.readAllStandardOutput());
        };
        // Alternating the order shares out any advantage of running second: over six iterations,
        // each goes first three times.
        const bool verifyFirst = pair++ % 2 == 0;
        const auto t0 = Clock::now();
        verifyFirst ? verify() : tool();
        const auto t1 = Clock::now();
        verifyFirst ? tool() : verify();
        const auto t2 = Clock::now();
        // The verification's duration stays first whatever the order: on odd pairs it is t2 - t1.
        times.add(verifyFirst ? t1 - t0 : t2 - t1, verifyFirst ? t2 - t1 : t1 - t0);
    }
    times.report(state, 1e-3);
}
BENCHMARK(BM_ArchiveBesideSha256sum)->Iterations(6)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runPairedBenchmarks<QCoreApplication>(
        argc, argv, {{"150 MB archive against its manifest", "BM_ArchiveBesideSha256sum", 500}});
}
