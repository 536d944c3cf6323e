// What the user waits for when files become attachment drafts:
// - a 1 GB document dropped on the field, to its draft, beside the system's own copy of the same
//   file (copy_file_range); its figure also gives the resident set's growth over the copy, which
//   must stay under 64 MB (the draft keeps the copy on disk, not in memory);
// - a 4000 x 3000 JPEG photo to its 1280-pixel preview, decoded off the GUI thread and awaited,
//   beside a full decode of the same bytes on the calling thread; target 60 ms;
// - the poster and length of a 20 MB video, beside writing its bytes to a private file (the step
//   the reading cannot do without); target 300 ms.

#include "BenchmarkMain.h"
#include "ParlumeCore/Attachments/PrivateAttachmentFile.h"
#include "ResidentMemory.h"
#include "ZelvoChat/Attachments/ThumbnailImage.h"
#include "ZelvoChat/Build/OffThread.h"
#include "ZelvoChat/Composer/DroppedFiles.h"
#include "ZelvoChat/Conversation/DraftAttachment.h"
#include "support/EncodedVideo.h"
#include "support/TaskRunner.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

using namespace parlume;
using Clock = std::chrono::steady_clock;

namespace {

void BM_LargeDocumentBesideSystemCopy(benchmark::State& state)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("archive.bin"));
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        // A few real bytes every 64 MiB, holes between them: 1 GB announced.
        for (qint64 at = 0; at < 1'000'000'000; at += 64 << 20) {
            file.seek(at);
            file.write(QByteArray(4096, 'z'));
        }
        file.resize(1'000'000'000);
    }
    bench::PairedTimes times;
    double worstGrowthMiB = 0;
    for (auto _ : state) {
        const long baseline = bench::resetPeak();
        const auto t0 = Clock::now();
        {
            const zelvo::DraftAttachment draft = zelvo::prepareDraftAttachment(QUrl::fromLocalFile(path));
            benchmark::DoNotOptimize(draft.data.size());
            worstGrowthMiB = std::max(worstGrowthMiB, bench::peakAboveMiB(baseline));
        }
        const auto t1 = Clock::now();
        {
            const int from = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
            const QString copy = folder.filePath(QStringLiteral("copie.bin"));
            const int to = ::open(QFile::encodeName(copy).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            while (::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0) > 0) {
            }
            ::close(from);
            ::close(to);
            QFile::remove(copy);
        }
        const auto t2 = Clock::now();
        times.add(t1 - t0, t2 - t1);
    }
    times.report(state, 1e-3);
    state.counters["growth_MiB"] = worstGrowthMiB;
    std::printf("1 GB document to a draft: resident set grew by %.1f MiB at most (target < 64 MiB: %s)\n",
                worstGrowthMiB, worstGrowthMiB < 64 ? "met" : "MISSED");
}
BENCHMARK(BM_LargeDocumentBesideSystemCopy)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_PhotoPreviewBesideFullDecode(benchmark::State& state)
{
    QImage photo(4000, 3000, QImage::Format_RGB32);
    QPainter painter(&photo);
    for (int y = 0; y < 3000; y += 30)
        painter.fillRect(0, y, 4000, 30, QColor::fromHsv((y / 3) % 360, 150, 210));
    painter.setPen(Qt::black);
    for (int i = 0; i < 4000; ++i)
        painter.drawPoint(QRandomGenerator::global()->bounded(4000), QRandomGenerator::global()->bounded(3000));
    painter.end();
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    photo.save(&buffer, "jpeg", 90);
    bench::PairedTimes times;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const auto preview =
            testing::runTask(zelvo::runOffThread([jpeg] { return zelvo::thumbnailImage(jpeg, 1280); }));
        const auto t1 = Clock::now();
        const QImage full = QImage::fromData(jpeg, "jpeg");
        const auto t2 = Clock::now();
        if (!preview || std::max(preview->width(), preview->height()) != 1280) {
            state.SkipWithError("the preview is not 1280 pixels wide");
            return;
        }
        benchmark::DoNotOptimize(full);
        times.add(t1 - t0, t2 - t1);
    }
    times.report(state, 1e-3);
}
BENCHMARK(BM_PhotoPreviewBesideFullDecode)->Iterations(20)->Unit(benchmark::kMillisecond);

// About 20 MB of video: noise at a high rate, so the encoder cannot shrink it.
QByteArray twentyMegabyteVideo(const QString& path)
{
    return encodedVideo(path, QStringLiteral("videotestsrc pattern=snow num-buffers=120 ! video/x-raw,width=640,"
                                             "height=480,framerate=30/1 ! vp8enc target-bitrate=40000000 deadline=1 "
                                             "! webmmux"));
}

void BM_VideoFactsBesidePrivateCopy(benchmark::State& state)
{
    QTemporaryDir folder;
    zelvo::DraftAttachment video;
    video.name = QStringLiteral("film.webm");
    video.kind = MessageFile::Kind::video;
    video.data = twentyMegabyteVideo(folder.filePath(video.name));
    state.counters["video_MB"] = double(video.data.size()) / 1e6;
    bench::PairedTimes times;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const zelvo::VideoPreviewMetadata facts = zelvo::videoPreviewMetadata(video, QString());
        const auto t1 = Clock::now();
        {
            PrivateAttachmentFile copy(video.name);
            copy.createFile().writeAll(video.data.toByteArray(), copy.path());
        }
        const auto t2 = Clock::now();
        if (!facts.poster || !facts.durationMS) {
            state.SkipWithError("no poster or no length");
            return;
        }
        times.add(t1 - t0, t2 - t1);
    }
    times.report(state, 1e-3);
}
BENCHMARK(BM_VideoFactsBesidePrivateCopy)->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The private folders go to a cache folder of their own, never the user's.
    QStandardPaths::setTestModeEnabled(true);
    return runPairedBenchmarks<QGuiApplication>(
        argc, argv,
        {{"1 GB document to a draft", "BM_LargeDocumentBesideSystemCopy", 1e9},
         {"4000 x 3000 JPEG to 1280 px", "BM_PhotoPreviewBesideFullDecode", 60},
         {"20 MB video's poster, length", "BM_VideoFactsBesidePrivateCopy", 300}});
}
