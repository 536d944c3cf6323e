// Received videos: the playback of a real video through the media framework, the presenter that
// keeps the one enlarged video until its message goes, the inline box that previews short videos
// muted and hands its copy over when enlarged, what its view draws (the poster or the preview's
// frames), and the enlarged view's picture and controls.

#include <gtest/gtest.h>

#include <QFile>
#include <QMediaPlayer>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimeZone>

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Attachments/PrivateAttachmentFile.h"
#include "ParlumeCore/Errors/MessagingError.h"
#include "ZelvoChat/Attachments/AttachmentFileRequests.h"
#include "ZelvoChat/Attachments/AttachmentVideoModel.h"
#include "ZelvoChat/Attachments/AttachmentVideoPlayback.h"
#include "ZelvoChat/Attachments/AttachmentVideoPresenter.h"
#include "ZelvoChat/Attachments/AttachmentVideoSeekBar.h"
#include "ZelvoChat/Workspace/ViewImageProviders.h"
#include "support/DecryptedFile.h"
#include "support/EncodedImage.h"
#include "support/EncodedVideo.h"
#include "support/QuickItems.h"
#include "support/TaskRunner.h"

using namespace parlume;
using namespace parlume::testing;
using zelvo::AttachmentVideoModel;
using zelvo::AttachmentVideoPlayback;
using zelvo::AttachmentVideoPresenter;

namespace {

// Two seconds of the test pattern.
const QByteArray& testVideo()
{
    static const QByteArray bytes = [] {
        QTemporaryDir folder;
        return encodedVideo(folder.filePath(QStringLiteral("v.webm")),
                            QStringLiteral("videotestsrc num-buffers=20 ! video/x-raw,width=160,height=90,"
                                           "framerate=10/1 ! videoconvert ! vp8enc ! webmmux"));
    }();
    return bytes;
}

// A download that counts its calls and hands out `bytes`, or waits until released.
struct CountedDownload {
    QByteArray bytes;
    int calls = 0;

    AttachmentVideoPlayback::Download function()
    {
        return [this](CancellationToken) -> QCoro::Task<AttachmentBytes> {
            ++calls;
            AttachmentBytes copy = bytes;
            co_return copy;
        };
    }
};

bool settled(const AttachmentVideoPlayback& playback)
{
    return processEventsUntil([&] { return playback.ready() || playback.failed(); }, std::chrono::seconds(30));
}

MessageFile videoFile(std::optional<std::int64_t> durationMS, std::int64_t size = 1000)
{
    MessageFile file;
    file.kind = MessageFile::Kind::video;
    file.name = QStringLiteral("balade.webm");
    file.size = size;
    file.key = QByteArray(32, 'k');
    file.videoDurationMS = durationMS;
    return file;
}

class AttachmentVideoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AttachmentVideoPresenter::shared().setClock(&clock, [this] { return date(); });
    }
    void TearDown() override
    {
        AttachmentVideoPresenter::shared().dismiss();
        AttachmentVideoPresenter::shared().setClock(nullptr, {});
    }

    // The date moves with the clock.
    QDateTime date() const
    {
        return now.addMSecs(std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - origin).count());
    }

    ManualClock clock;
    const ManualClock::Instant origin = clock.now();
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
};

} // namespace

TEST_F(AttachmentVideoTest, ARealVideoPlaysAndOtherBytesReadAsUnplayable)
{
    ASSERT_FALSE(testVideo().isEmpty());
    CountedDownload video{testVideo()};
    AttachmentVideoPlayback playback(QUuid::createUuid(), false);
    playback.start(nullptr, video.function(), QStringLiteral("../balade.webm"));
    ASSERT_TRUE(settled(playback));
    ASSERT_TRUE(playback.ready());
    EXPECT_TRUE(playback.temporary());
    const QString copy = playback.temporary()->path();
    EXPECT_TRUE(QFile::exists(copy));
    EXPECT_TRUE(processEventsUntil([&] { return playback.durationValid(); }));
    EXPECT_NEAR(playback.duration(), 2, 0.2);
    EXPECT_EQ(playback.seekBar()->durationText(), QStringLiteral("0:02"));
    EXPECT_EQ(playback.playLabel(), playback.playing() ? QStringLiteral("Mettre en pause") : QStringLiteral("Lire"));
    // Stopped, the decrypted copy goes.
    playback.stop();
    EXPECT_FALSE(QFile::exists(copy));

    CountedDownload text{"ceci n'est pas une vidéo"};
    AttachmentVideoPlayback broken(QUuid::createUuid(), true);
    broken.start(nullptr, text.function(), QStringLiteral("faux.mp4"));
    ASSERT_TRUE(settled(broken));
    EXPECT_TRUE(broken.failed());
    EXPECT_EQ(broken.player(), nullptr);
    EXPECT_EQ(broken.failureText(), QStringLiteral("Impossible de lire cette vidéo."));
    // Nothing to seek in: the slider is off, the time reads 0:00 and no duration shows.
    EXPECT_FALSE(broken.durationValid());
    EXPECT_EQ(broken.seekBar()->elapsedText(), QStringLiteral("0:00"));
    EXPECT_EQ(broken.seekBar()->durationText(), QString());
    EXPECT_EQ(broken.seekBar()->maximum(), 1);
}

// A large video comes decrypted on disk: its private copy for the player is written from there
// part by part, never read whole into memory first.
TEST_F(AttachmentVideoTest, AVideoOnDiskIsCopiedForThePlayerPartByPart)
{
    QTemporaryDir folder;
    const QString decrypted = folder.filePath(QStringLiteral("déchiffrée.webm"));
    const QByteArray content = decryptedFile(decrypted, qsizetype(2 * AttachmentBytes::copyPartSize + 7));
    ASSERT_FALSE(content.isEmpty());
    const AttachmentVideoPlayback::Download download = [&](CancellationToken) -> QCoro::Task<AttachmentBytes> {
        AttachmentBytes bytes = AttachmentBytes::fromFile(decrypted);
        co_return bytes;
    };
    const auto copy = runTask(AttachmentVideoPlayback::decryptedCopy(download, QStringLiteral("balade.webm"), {}));
    ASSERT_TRUE(copy);
    QFile written(copy->path());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll() == content);
}

TEST_F(AttachmentVideoTest, ThePresenterFollowsItsMessage)
{
    AttachmentVideoPresenter& presenter = AttachmentVideoPresenter::shared();
    CountedDownload download{"x"};
    const auto present = [&](std::optional<QDateTime> expiresAt) {
        const QUuid id = QUuid::createUuid();
        presenter.present(id, nullptr, download.function(), QStringLiteral("v.webm"), expiresAt);
        return id;
    };
    // Another message changes nothing; this one removed closes.
    QUuid id = present(std::nullopt);
    presenter.applyMessageChange(QUuid::createUuid(), true, std::nullopt);
    EXPECT_TRUE(presenter.presenting());
    presenter.applyMessageChange(id, true, std::nullopt);
    EXPECT_FALSE(presenter.presenting());

    // It expires: closed when the time comes, not before.
    id = present(date().addSecs(60));
    clock.advance(std::chrono::seconds(59));
    drainEvents();
    EXPECT_TRUE(presenter.presenting());
    // Expiry moved later: re-armed for the new date.
    presenter.applyMessageChange(id, false, date().addSecs(61));
    clock.advance(std::chrono::seconds(2));
    drainEvents();
    EXPECT_TRUE(presenter.presenting());
    clock.advance(std::chrono::seconds(60));
    drainEvents();
    EXPECT_FALSE(presenter.presenting());

    // Expiry dropped: the pending close is cancelled.
    id = present(date().addSecs(60));
    presenter.applyMessageChange(id, false, std::nullopt);
    clock.advance(std::chrono::minutes(5));
    drainEvents();
    EXPECT_TRUE(presenter.presenting());
    // Already passed: closed at once.
    presenter.applyMessageChange(id, false, date().addSecs(-1));
    EXPECT_FALSE(presenter.presenting());

    // A second video replaces the first.
    present(std::nullopt);
    AttachmentVideoPlayback* first = presenter.presented();
    present(std::nullopt);
    EXPECT_NE(presenter.presented(), first);
}

TEST_F(AttachmentVideoTest, OnlyShortVideosPreviewInPlace)
{
    const struct {
        std::optional<std::int64_t> durationMS;
        std::int64_t size;
        bool previews;
    } rows[] = {
        {59'999, 100'000'000, true},      {60'000, 10, false},  {std::nullopt, 8'388'608, true},
        {std::nullopt, 8'388'609, false}, {1, 8'388'609, true},
    };
    for (const auto& row : rows)
        EXPECT_EQ(AttachmentVideoModel::previewsInPlace(videoFile(row.durationMS, row.size)), row.previews)
            << row.durationMS.value_or(-1) << " ms, " << row.size << " bytes";
}

TEST_F(AttachmentVideoTest, TheInlineBoxPreviewsMutedAndHandsItsCopyOver)
{
    ASSERT_FALSE(testVideo().isEmpty());
    AttachmentVideoPresenter& presenter = AttachmentVideoPresenter::shared();
    const QUuid id = QUuid::createUuid();
    CountedDownload download{testVideo()};

    // With reduced motion nothing is fetched; a click still enlarges.
    {
        AttachmentVideoModel box(QStringLiteral("a"), [this] { return now; });
        box.setReduceMotion(true);
        box.setAttachment(id, videoFile(2000), std::nullopt, download.function());
        box.setVisible(true);
        drainEvents();
        EXPECT_EQ(download.calls, 0);
        EXPECT_FALSE(box.preparing());
        box.expand();
        EXPECT_TRUE(presenter.presenting());
        ASSERT_TRUE(settled(*presenter.presented()));
        EXPECT_EQ(download.calls, 1);
        presenter.dismiss();
    }

    // A long video shows its poster only.
    {
        download.calls = 0;
        AttachmentVideoModel box(QStringLiteral("b"), [this] { return now; });
        box.setAttachment(id, videoFile(60'000), std::nullopt, download.function());
        box.setVisible(true);
        drainEvents();
        EXPECT_EQ(download.calls, 0);
    }

    // A short one previews muted; enlarged, it hands its copy over: no second download, and the
    // preview pauses while the enlarged video shows.
    {
        download.calls = 0;
        AttachmentVideoModel box(QStringLiteral("c"), [this] { return now; });
        box.setAttachment(id, videoFile(2000), std::nullopt, download.function());
        box.setVisible(true);
        ASSERT_TRUE(processEventsUntil([&] { return box.previewing(); }, std::chrono::seconds(30)));
        const QString copy = box.temporary()->path();
        box.expand();
        ASSERT_TRUE(settled(*presenter.presented()));
        EXPECT_EQ(download.calls, 1);
        EXPECT_EQ(presenter.presented()->temporary()->path(), copy);
        EXPECT_TRUE(presenter.presented()->withSound());
        EXPECT_FALSE(box.preview()->playing());
        // Off screen, the box lets go; the enlarged video still holds the copy.
        box.setVisible(false);
        EXPECT_TRUE(QFile::exists(copy));
        // Closed, the enlarged video is silent at once and its copy goes; the player itself goes
        // once it has settled.
        const QPointer<AttachmentVideoPlayback> closed = presenter.presented();
        presenter.dismiss();
        ASSERT_TRUE(closed);
        EXPECT_FALSE(closed->playing());
        drainEvents();
        EXPECT_FALSE(QFile::exists(copy));
        clock.advance(AttachmentVideoPlayback::settleTime);
        EXPECT_TRUE(processEventsUntil([&] { return closed.isNull(); }));
    }

    // A click while the preview is prepared: the enlarged video downloads for itself.
    {
        download.calls = 0;
        AttachmentVideoModel box(QStringLiteral("d"), [this] { return now; });
        box.setAttachment(id, videoFile(2000), std::nullopt, download.function());
        box.setVisible(true);
        EXPECT_TRUE(box.preparing());
        box.expand();
        EXPECT_FALSE(box.preparing());
        ASSERT_TRUE(settled(*presenter.presented()));
        drainEvents();
        EXPECT_FALSE(box.previewing());
        EXPECT_EQ(download.calls, 2);
        presenter.dismiss();
    }

    // A file longer than it said: no preview, its first frame as the poster it did not bring.
    {
        const QTemporaryDir made;
        CountedDownload longer{
            encodedVideo(made.filePath(QStringLiteral("l.webm")),
                         QStringLiteral("videotestsrc num-buffers=61 ! video/x-raw,width=64,"
                                        "height=36,framerate=1/1 ! videoconvert ! vp8enc ! webmmux"))};
        ASSERT_FALSE(longer.bytes.isEmpty());
        AttachmentVideoModel box(QStringLiteral("f"), [this] { return now; });
        box.setAttachment(id, videoFile(59'000), std::nullopt, longer.function());
        EXPECT_FALSE(box.showsPoster());
        box.setVisible(true);
        ASSERT_TRUE(processEventsUntil([&] { return box.showsPoster(); }, std::chrono::seconds(30)));
        EXPECT_FALSE(box.previewing());
        EXPECT_FALSE(box.preview()->playing());
    }

    // A large video plays scaled to what its box can show, its proportions kept; the first frame
    // standing for it is poster-sized.
    {
        const QTemporaryDir made;
        CountedDownload large{
            encodedVideo(made.filePath(QStringLiteral("g.webm")),
                         QStringLiteral("videotestsrc num-buffers=3 ! video/x-raw,width=1280,"
                                        "height=720,framerate=10/1 ! videoconvert ! vp8enc deadline=1 ! webmmux"))};
        ASSERT_FALSE(large.bytes.isEmpty());
        AttachmentVideoModel box(QStringLiteral("g"), [this] { return now; });
        box.setAttachment(id, videoFile(300), std::nullopt, large.function());
        box.setVisible(true);
        ASSERT_TRUE(processEventsUntil([&] { return box.previewing(); }, std::chrono::seconds(30)));
        EXPECT_EQ(box.preview()->frame().size(), QSize(1120, 630));
        const QImage poster = zelvo::AttachmentImages::shared().image(box.poster().path().mid(1));
        EXPECT_EQ(poster.size(), QSize(420, 236));
    }

    // An expired message does not enlarge.
    {
        AttachmentVideoModel box(QStringLiteral("e"), [this] { return now; });
        box.setAttachment(id, videoFile(2000), now.addSecs(-1), download.function());
        box.expand();
        EXPECT_FALSE(presenter.presenting());
    }
}

// A box mostly scrolled out of its view counts as off screen for the preview: it pauses where it
// is and keeps its copy, and a preparation under way is dropped; 35 % inside is enough again. A
// preview that reached its end does not start over.
TEST_F(AttachmentVideoTest, APartlyScrolledBoxPausesItsPreview)
{
    ASSERT_FALSE(testVideo().isEmpty());
    const QUuid id = QUuid::createUuid();
    {
        CountedDownload download{testVideo()};
        AttachmentVideoModel box(QStringLiteral("p"), [this] { return now; });
        box.setAttachment(id, videoFile(2000), std::nullopt, download.function());
        box.setVisible(true);
        ASSERT_TRUE(
            processEventsUntil([&] { return box.previewing() && box.preview()->playing(); }, std::chrono::seconds(30)));
        const QString copy = box.temporary()->path();
        box.setVisibleFraction(0.34);
        EXPECT_FALSE(box.preview()->playing());
        EXPECT_TRUE(box.previewing());
        EXPECT_TRUE(QFile::exists(copy));
        box.setVisibleFraction(0.35);
        EXPECT_TRUE(processEventsUntil([&] { return box.preview()->playing(); }, std::chrono::seconds(30)));
        EXPECT_EQ(download.calls, 1);
        // Played to its end, it stays on its last frame, even scrolled away and back.
        ASSERT_TRUE(processEventsUntil([&] { return box.preview()->atEnd(); }, std::chrono::seconds(30)));
        box.setVisibleFraction(0.1);
        box.setVisibleFraction(1);
        EXPECT_FALSE(box.preview()->playing());
        EXPECT_TRUE(box.previewing());
    }
    {
        CountedDownload download{testVideo()};
        AttachmentVideoModel box(QStringLiteral("q"), [this] { return now; });
        box.setAttachment(id, videoFile(2000), std::nullopt, download.function());
        box.setVisibleFraction(0.2);
        box.setVisible(true);
        drainEvents();
        EXPECT_FALSE(box.preparing());
        EXPECT_EQ(download.calls, 0);
        box.setVisibleFraction(0.5);
        EXPECT_TRUE(box.preparing());
        box.setVisibleFraction(0.1);
        EXPECT_FALSE(box.preparing());
        drainEvents();
        EXPECT_FALSE(box.previewing());
        box.setVisibleFraction(1);
        EXPECT_TRUE(processEventsUntil([&] { return box.previewing(); }, std::chrono::seconds(30)));
        EXPECT_EQ(download.calls, 2);
    }
}

// The box as the transcript draws it: the file's poster until the muted preview has a frame, the
// preview's own frames while it plays (paused, its last one, when mostly scrolled away), and a
// poster again once the box has let the player go; a video that brought none has its first frame
// by then.
TEST_F(AttachmentVideoTest, TheBoxDrawsItsPosterWhereverThePreviewDoesNotPlay)
{
    ASSERT_FALSE(testVideo().isEmpty());
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    zelvo::registerViewImageProviders(engine, nullptr);
    QQmlComponent component(&engine);
    component.setData(R"(import QtQuick
import ZelvoChat
Flickable {
    id: view
    required property AttachmentVideoModel video
    required property AttachmentFileRequests files
    width: 400
    height: 300
    contentHeight: 1200
    AttachmentVideo {
        y: 20
        video: view.video
        files: view.files
        availableWidth: 320
        scrollView: view
    }
})",
                      QUrl());
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    QQuickWindow window;
    window.resize(400, 300);
    zelvo::AttachmentFileRequests files;
    const auto drawn = [&](const char* name) { return !drawnNamed(window, QString::fromLatin1(name)).empty(); };
    // The colour at the box's centre: the test pattern's middle bar is green.
    const auto centre = [&] { return window.grabWindow().pixelColor(160, 20 + 90); };
    const auto green = [](QColor c) { return c.green() > 150 && c.red() < 100 && c.blue() < 100; };
    const struct {
        const char* name;
        bool withPoster;
    } rows[] = {{"its own poster", true}, {"no poster", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        AttachmentVideoModel box(QString::fromLatin1(row.name), [this] { return now; });
        CountedDownload download{testVideo()};
        MessageFile file = videoFile(2000);
        if (row.withPoster) file.videoPoster = encodedImage(64, 36, "png", QColor(220, 30, 30));
        box.setAttachment(QUuid::createUuid(), file, std::nullopt, download.function());
        std::unique_ptr<QObject> made(
            component.createWithInitialProperties({{QStringLiteral("video"), QVariant::fromValue(&box)},
                                                   {QStringLiteral("files"), QVariant::fromValue(&files)}}));
        auto* view = qobject_cast<QQuickItem*>(made.get());
        ASSERT_TRUE(view) << component.errorString().toStdString();
        view->setParentItem(window.contentItem());

        EXPECT_EQ(drawn("attachmentVideoPoster"), row.withPoster);
        EXPECT_FALSE(drawn("attachmentVideoPreview"));
        if (row.withPoster) EXPECT_TRUE(processEventsUntil([&] { return centre().red() > 180; }));

        box.setVisible(true);
        ASSERT_TRUE(processEventsUntil([&] { return drawn("attachmentVideoPreview") && green(centre()); },
                                       std::chrono::seconds(30)));
        EXPECT_FALSE(drawn("attachmentVideoPoster"));

        // Four fifths of the box scrolled away: paused on its frame; back, it plays on.
        view->setProperty("contentY", 20 + 180 * 0.8);
        EXPECT_FALSE(box.preview()->playing());
        EXPECT_TRUE(drawn("attachmentVideoPreview"));
        view->setProperty("contentY", 0);
        EXPECT_TRUE(box.preview()->playing() || box.preview()->atEnd());

        // The box leaves the screen: the player goes and a poster stands in its place.
        box.setVisible(false);
        EXPECT_FALSE(drawn("attachmentVideoPreview"));
        EXPECT_TRUE(drawn("attachmentVideoPoster"));
        const auto poster = [&] {
            const QColor c = centre();
            return row.withPoster ? c.red() > 180 : green(c);
        };
        EXPECT_TRUE(processEventsUntil(poster)) << centre().name().toStdString();
        made.reset();
    }
}

TEST_F(AttachmentVideoTest, TheEnlargedViewsBoxAndControls)
{
    const struct {
        double width, height, boxWidth, boxHeight, bar;
    } rows[] = {
        {1000, 600, 789.333, 444, 820},
        {600, 900, 516, 290.25, 576},
    };
    for (const auto& row : rows) {
        const QSizeF box = AttachmentVideoPlayback::boxSize(row.width, row.height);
        EXPECT_NEAR(box.width(), row.boxWidth, 0.01) << row.width << "×" << row.height;
        EXPECT_NEAR(box.height(), row.boxHeight, 0.01);
        EXPECT_EQ(AttachmentVideoPlayback::controlsWidth(row.width), row.bar);
    }
    for (const auto& [seconds, text] : std::vector<std::pair<double, QString>>{{0, QStringLiteral("0:00")},
                                                                               {65.9, QStringLiteral("1:05")},
                                                                               {3725, QStringLiteral("62:05")},
                                                                               {-3, QStringLiteral("0:00")},
                                                                               {std::nan(""), QStringLiteral("0:00")}})
        EXPECT_EQ(AttachmentVideoPlayback::timeText(seconds), text) << seconds;

    // Played to its end, "Lire" starts again from the beginning; the slider seeks once a drag ends.
    ASSERT_FALSE(testVideo().isEmpty());
    CountedDownload video{testVideo()};
    AttachmentVideoPlayback playback(QUuid::createUuid(), false);
    playback.start(nullptr, video.function(), QStringLiteral("v.webm"));
    ASSERT_TRUE(settled(playback));
    ASSERT_TRUE(processEventsUntil([&] { return playback.durationValid(); }));
    ASSERT_TRUE(processEventsUntil([&] { return playback.atEnd() && !playback.playing(); }, std::chrono::seconds(30)))
        << "status " << playback.player()->mediaStatus() << " state " << playback.player()->playbackState() << " at "
        << playback.player()->position() << " of " << playback.player()->duration();
    playback.togglePlay();
    EXPECT_TRUE(processEventsUntil([&] { return playback.playing() && !playback.atEnd(); }));
    playback.togglePlay();
    // The video played on in real time until the pause, on a loaded machine up to its end again: it
    // is put back at its start, away from where the drag goes.
    if (playback.playing()) playback.togglePlay();
    playback.seekBar()->setValue(0);
    ASSERT_TRUE(processEventsUntil([&] { return !playback.playing() && playback.player()->position() < 500; }))
        << "at " << playback.player()->position();
    playback.seekBar()->beginDrag();
    playback.seekBar()->setValue(1.5);
    EXPECT_EQ(playback.seekBar()->elapsedText(), QStringLiteral("0:01"));
    EXPECT_EQ(playback.seekBar()->value(), 1.5);
    EXPECT_LT(playback.player()->position(), 1500) << "the picture stays until the drag ends";
    playback.seekBar()->endDrag();
    EXPECT_TRUE(processEventsUntil([&] { return playback.player()->position() >= 1400; }));
    EXPECT_EQ(playback.muteLabel(), QStringLiteral("Couper le son"));
    playback.toggleMute();
    EXPECT_EQ(playback.muteLabel(), QStringLiteral("Rétablir le son"));
}

TEST_F(AttachmentVideoTest, TheEnlargedVideoIsDrawnByTheSoftwareRenderer)
{
    // The renderer chosen without a graphics processor, where the toolkit's own video output drew
    // the enlarged video black.
    ASSERT_FALSE(testVideo().isEmpty());
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData(R"(import QtQuick
import ZelvoChat
ExpandedVideoView {
    width: 400
    height: 300
})",
                      QUrl());
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    QQuickWindow window;
    window.resize(400, 300);
    ASSERT_EQ(window.rendererInterface()->graphicsApi(), QSGRendererInterface::Software);
    CountedDownload video{testVideo()};
    AttachmentVideoPlayback playback(QUuid::createUuid(), false);
    std::unique_ptr<QObject> made(
        component.createWithInitialProperties({{QStringLiteral("playback"), QVariant::fromValue(&playback)}}));
    auto* view = qobject_cast<QQuickItem*>(made.get());
    ASSERT_TRUE(view) << component.errorString().toStdString();
    view->setParentItem(window.contentItem());
    playback.start(nullptr, video.function(), QStringLiteral("v.webm"));
    ASSERT_TRUE(settled(playback));
    ASSERT_TRUE(playback.ready());

    // The picture's centre, in the middle of its box: the test pattern's middle bar is green.
    auto* picture = view->findChild<QQuickItem*>(QStringLiteral("expandedVideo"));
    ASSERT_TRUE(picture);
    QColor centre;
    EXPECT_TRUE(processEventsUntil(
        [&] {
            const QImage drawn = window.grabWindow();
            centre = drawn.pixelColor(picture->mapToScene({picture->width() / 2, picture->height() / 2}).toPoint());
            return centre.green() > 150 && centre.red() < 100 && centre.blue() < 100;
        },
        std::chrono::seconds(30)))
        << centre.name().toStdString();
    made.reset();
    EXPECT_EQ(playback.output(), nullptr) << "the view takes its output back as it goes";
}
