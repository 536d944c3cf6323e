// What the user waits for when a received file is saved or a video enlarged, each beside a
// baseline measured in the same run:
//
// - saving a 24 MiB file into the download folder (write, flush to disk, no-replace rename),
//   beside the same bytes written and flushed with QSaveFile under a fresh name. Target: 150 ms.
// - saving "photo.jpg" into a folder that already holds photo.jpg and photo (2).jpg to
//   photo (100).jpg, beside the same save into an empty folder. Target: 20 ms.
// - the enlarged video's first frame, bytes in hand (the decrypted copy written, the player made,
//   the first frame delivered), beside a bare player opening the same file already on disk.
//   Target: 300 ms.
// - closing the enlarged video while it plays: the longest the GUI thread is held from the close
//   until the player has gone, beside the player stopped and destroyed at once. Target: 16 ms.
//
// Each figure is the median of its runs.

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMediaPlayer>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QVideoFrame>
#include <QVideoSink>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Attachments/AttachmentDownloads.h"
#include "ZelvoChat/Attachments/AttachmentVideoPlayback.h"
#include "support/EncodedVideo.h"
#include "support/TaskRunner.h"

using namespace parlume;
using namespace parlume::testing;
using zelvo::AttachmentDownloads;
using zelvo::AttachmentVideoPlayback;

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double timed(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

void report(const char* what, double figure, double baseline, double target)
{
    std::printf("%-48s %8.2f ms   baseline %8.2f ms   target %6.0f ms   %s\n", what, figure, baseline, target,
                figure <= target ? "ok" : "OVER");
}

// Waits for the first frame drawn into the sink.
bool firstFrame(QVideoSink& sink)
{
    bool shown = false;
    const auto connection = QObject::connect(&sink, &QVideoSink::videoFrameChanged, [&](const QVideoFrame& frame) {
        if (frame.isValid()) shown = true;
    });
    const bool done = processEventsUntil([&] { return shown; }, std::chrono::seconds(20));
    QObject::disconnect(connection);
    return done;
}

// The longest the GUI thread is held by `close` and by what it leaves to the event loop, over the
// 400 ms after it.
double longestHold(const std::function<void()>& close)
{
    double longest = timed(close);
    QElapsedTimer since;
    since.start();
    QElapsedTimer turn;
    turn.start();
    while (since.elapsed() < 400) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        longest = std::max(longest, double(turn.nsecsElapsed()) / 1e6);
        turn.restart();
    }
    return longest;
}

// A download that hands out `video`, bytes in hand.
AttachmentVideoPlayback::Download handing(const QByteArray& video)
{
    return [&video](CancellationToken) -> QCoro::Task<AttachmentBytes> {
        AttachmentBytes copy = video;
        co_return copy;
    };
}

// A playback of `video` with sound, playing for a moment.
std::unique_ptr<AttachmentVideoPlayback> playing(const QByteArray& video, QVideoSink& sink)
{
    auto playback = std::make_unique<AttachmentVideoPlayback>(QUuid::createUuid(), true);
    playback->setOutput(&sink);
    playback->start(nullptr, handing(video), QStringLiteral("clip.webm"));
    firstFrame(sink);
    processEventsUntil([] { return false; }, std::chrono::milliseconds(300));
    return playback;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QTemporaryDir folder;
    SettingsStore settings(folder.filePath(QStringLiteral("settings.json")));
    const QString downloads = folder.filePath(QStringLiteral("Téléchargements"));
    QDir().mkpath(downloads);
    AttachmentDownloads store(settings, QStringLiteral("attachment-download"));
    store.chooseFolder(downloads);

    // 24 MiB.
    const QByteArray large(24 * 1024 * 1024, 'x');
    std::vector<double> saves, plain;
    for (int run = 0; run < 7; ++run) {
        saves.push_back(timed(
            [&] { runTask(store.save(AttachmentBytes(large), QStringLiteral("archive.zip"), QUuid::createUuid())); }));
        plain.push_back(timed([&] {
            QSaveFile file(QDir(downloads).filePath(QStringLiteral("plain-%1.zip").arg(run)));
            file.open(QIODevice::WriteOnly);
            file.write(large);
            file.commit();
        }));
    }
    report("save of 24 MiB (write, sync, rename)", median(saves), median(plain), 150);

    // Past 100 taken names.
    const QString crowded = folder.filePath(QStringLiteral("Photos"));
    const QString empty = folder.filePath(QStringLiteral("Vide"));
    QDir().mkpath(crowded);
    QDir().mkpath(empty);
    std::vector<double> searches, first;
    for (int run = 0; run < 7; ++run) {
        for (const QString& name : QDir(crowded).entryList(QDir::Files))
            QFile::remove(QDir(crowded).filePath(name));
        for (const QString& name : QDir(empty).entryList(QDir::Files))
            QFile::remove(QDir(empty).filePath(name));
        for (int n = 1; n <= 100; ++n) {
            QFile taken(QDir(crowded).filePath(AttachmentDownloads::candidateName(QStringLiteral("photo.jpg"), n)));
            taken.open(QIODevice::WriteOnly);
        }
        store.chooseFolder(crowded);
        searches.push_back(timed([&] {
            runTask(store.save(AttachmentBytes(QByteArray("jpeg")), QStringLiteral("photo.jpg"), QUuid::createUuid()));
        }));
        store.chooseFolder(empty);
        first.push_back(timed([&] {
            runTask(store.save(AttachmentBytes(QByteArray("jpeg")), QStringLiteral("photo.jpg"), QUuid::createUuid()));
        }));
    }
    report("save past 100 \"photo (n).jpg\"", median(searches), median(first), 20);

    // The first frame of the enlarged video.
    const QByteArray video =
        encodedVideo(folder.filePath(QStringLiteral("clip.webm")),
                     QStringLiteral("videotestsrc num-buffers=60 ! video/x-raw,width=640,"
                                    "height=360,framerate=30/1 ! videoconvert ! vp8enc ! webmmux"));
    if (video.isEmpty()) {
        std::printf("no test video could be made\n");
        return 1;
    }
    std::vector<double> enlarged, bare;
    // Each figure ends with the first frame: the player's teardown afterwards (which the media
    // framework may make wait on the GUI thread) is no part of what the user waits for.
    for (int run = 0; run < 5; ++run) {
        {
            AttachmentVideoPlayback playback(QUuid::createUuid(), false);
            QVideoSink sink;
            enlarged.push_back(timed([&] {
                // The enlarged view hands its output over as it appears, before the video is ready.
                playback.setOutput(&sink);
                playback.start(nullptr, handing(video), QStringLiteral("clip.webm"));
                firstFrame(sink);
            }));
            playback.stop();
        }
        {
            QMediaPlayer player;
            QVideoSink sink;
            bare.push_back(timed([&] {
                player.setVideoSink(&sink);
                player.setSource(QUrl::fromLocalFile(folder.filePath(QStringLiteral("clip.webm"))));
                player.play();
                firstFrame(sink);
            }));
            player.stop();
        }
    }
    report("enlarged video's first frame, bytes in hand", median(enlarged), median(bare), 300);

    // Closing it while it plays, as the presenter does, beside the player stopped and destroyed.
    std::vector<double> closing, stopping;
    for (int run = 0; run < 5; ++run) {
        {
            QVideoSink sink;
            std::unique_ptr<AttachmentVideoPlayback> playback = playing(video, sink);
            closing.push_back(
                longestHold([&] { AttachmentVideoPlayback::dispose(std::move(playback), ContinuousClock::system()); }));
        }
        {
            QVideoSink sink;
            std::unique_ptr<AttachmentVideoPlayback> playback = playing(video, sink);
            stopping.push_back(longestHold([&] {
                playback->stop();
                playback.reset();
            }));
        }
    }
    report("closing the enlarged video while it plays", median(closing), median(stopping), 16);
    return 0;
}
