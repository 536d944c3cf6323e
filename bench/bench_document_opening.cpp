// Opening a received document from its row: the decrypted file handed over on disk, saved into the
// download folder (written, flushed, renamed) and handed to the desktop, for a 1 GB document beside
// a 1 MB one opened the same way in the same run. The 1 GB file is sparse: its decrypted copy costs
// no disk, so the figure is the opening's own.
//
// Figures, each for both sizes: the time from the click until the desktop is asked to open the
// saved copy, and the high-water mark of the resident set above what the process held just before
// the click (Linux VmHWM, reset through /proc/self/clear_refs), the worst of the runs. Target: the
// 1 GB document's peak no higher than a few parts of the copy (a few MiB) above the 1 MB one's,
// whatever its size.

#include "BenchmarkMain.h"
#include "ParlumeCore/Attachments/AttachmentBytes.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ResidentMemory.h"
#include "ZelvoChat/Attachments/AttachmentDownloads.h"
#include "ZelvoChat/Attachments/AttachmentFileRequests.h"
#include "support/TaskRunner.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>

using namespace parlume;
using namespace parlume::testing;
using zelvo::AttachmentDownloads;
using zelvo::AttachmentFileRequests;

namespace {

struct Opening {
    double milliseconds = 0;
    double peakMiB = 0;
};

// A decrypted document of `size` bytes in `folder`, sparse: reading it gives zeros.
QString decryptedDocument(const QTemporaryDir& folder, std::int64_t size)
{
    const QString path = folder.filePath(QStringLiteral("déchiffré-%1").arg(size));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(size)) return {};
    return path;
}

// One click on the row of a document never saved, until the desktop is asked to open it; false when
// it was not.
bool open(AttachmentDownloads& store, const QString& decrypted, std::int64_t size, Opening& figures)
{
    MessageFile file;
    file.kind = MessageFile::Kind::document;
    file.name = QStringLiteral("rapport.pdf");
    file.size = size;
    file.key = QByteArray(32, 'k');
    QString opened;
    store.setOpener([&opened](const QString& path, bool) {
        opened = path;
        return true;
    });
    AttachmentFileRequests requests;
    requests.setDownloads(&store);
    requests.setAttachment(QUuid::createUuid(), file, [decrypted](CancellationToken) -> QCoro::Task<AttachmentBytes> {
        AttachmentBytes bytes = AttachmentBytes::fromFile(decrypted);
        co_return bytes;
    });
    const long baseline = bench::resetPeak();
    QElapsedTimer timer;
    timer.start();
    requests.rowClicked();
    const bool done =
        processEventsUntil([&] { return !opened.isEmpty() || !requests.error().isEmpty(); }, std::chrono::minutes(2));
    figures.milliseconds = double(timer.nsecsElapsed()) / 1e6;
    figures.peakMiB = std::max(figures.peakMiB, bench::peakAboveMiB(baseline));
    const bool ok = done && !opened.isEmpty();
    QFile::remove(opened);
    return ok;
}

void BM_OpeningA1GBDocumentBesideA1MBOne(benchmark::State& state)
{
    constexpr std::int64_t small = 1 << 20;
    constexpr std::int64_t large = std::int64_t(1) << 30;
    QTemporaryDir folder;
    SettingsStore settings(folder.filePath(QStringLiteral("settings.json")));
    const QString downloads = folder.filePath(QStringLiteral("Téléchargements"));
    QDir().mkpath(downloads);
    AttachmentDownloads store(settings, QStringLiteral("attachment-download"), downloads);
    const QString smallFile = decryptedDocument(folder, small);
    const QString largeFile = decryptedDocument(folder, large);
    if (smallFile.isEmpty() || largeFile.isEmpty()) {
        state.SkipWithError("no decrypted document could be made");
        return;
    }
    Opening smallOpening, largeOpening;
    std::vector<double> smallTimes, largeTimes;
    for (auto _ : state) {
        if (!open(store, smallFile, small, smallOpening) || !open(store, largeFile, large, largeOpening)) {
            state.SkipWithError("a document was not opened");
            return;
        }
        smallTimes.push_back(smallOpening.milliseconds);
        largeTimes.push_back(largeOpening.milliseconds);
    }
    state.counters["open_1GB_ms"] = bench::PairedTimes::quantile(largeTimes, 0.5);
    state.counters["open_1MB_ms"] = bench::PairedTimes::quantile(smallTimes, 0.5);
    state.counters["peak_1GB_MiB"] = largeOpening.peakMiB;
    state.counters["peak_1MB_MiB"] = smallOpening.peakMiB;
}

BENCHMARK(BM_OpeningA1GBDocumentBesideA1MBOne)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setApplicationName(QStringLiteral("ZelvoChatBench"));
    return runBenchmarks<QCoreApplication>(argc, argv);
}
