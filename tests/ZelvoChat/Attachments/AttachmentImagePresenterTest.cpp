// The photo viewer's presenter: an album shown from its photo, the arrows through it, the full file
// decoded from its download over the preview (or a failure to load again), GIFs, the zoom, and
// photos leaving with their messages or on their expiry.

#include "ZelvoChat/Attachments/AttachmentImagePresenter.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "ParlumeCore/Async/Completion.h"
#include "ParlumeCore/Async/ContinuousClock.h"
#include "ZelvoChat/Attachments/AttachmentImageProvider.h"
#include "ZelvoChat/Platform/FileChooser.h"
#include "support/EncodedImage.h"
#include "support/TaskRunner.h"

using parlume::testing::processEventsUntil;
using zelvo::AttachmentAlbum;
using zelvo::AttachmentImage;
using zelvo::AttachmentImagePresenter;

namespace {

// Empty `bytes` stand for a file that cannot be fetched: the download then throws. A test picks
// the outcome through its arguments, a preview or none and a load that succeeds or fails, in every
// combination.
AttachmentImage photo(std::optional<QImage> thumbnail, QByteArray bytes = {})
{
    return {.id = QUuid::createUuid(),
            .name = QStringLiteral("photo.jpg"),
            .thumbnail = std::move(thumbnail),
            .download = [bytes]() -> QCoro::Task<QByteArray> {
                // Nothing is awaited in this coroutine, and a QCoro task starts as soon as it is
                // called, so the captured bytes are read during the call itself.
                if (bytes.isEmpty()) throw std::runtime_error("gone");
                co_return bytes;
            }};
}

// 30 × 20, unlike the 40 × 30 downloads used further down, so a size check tells the preview from
// the full file.
QImage still()
{
    QImage image(30, 20, QImage::Format_RGB32);
    image.fill(Qt::blue);
    return image;
}

} // namespace

TEST(AttachmentImagePresenterTest, AnAlbumShowsFromItsPhotoAndLoadsWhatHasNoPreview)
{
    // The viewer is one shared object that outlives the test. Whatever a test leaves in it is met
    // by the next one, which is why the tests end with it closed.
    AttachmentImagePresenter& viewer = AttachmentImagePresenter::shared();
    AttachmentAlbum album{.items = {photo(still()),
                                    photo(std::nullopt, parlume::testing::encodedImage(5000, 1000, "png")),
                                    photo(std::nullopt)},
                          .index = 0};
    // Taken before the move below, after which `album` no longer holds its items.
    const QUuid middle = album.items[1].id;
    viewer.present(std::move(album));
    ASSERT_TRUE(viewer.isOpen());
    EXPECT_EQ(viewer.title(), QStringLiteral("Photo"));
    EXPECT_EQ(viewer.count(), 3);
    EXPECT_FALSE(viewer.image().isEmpty()) << "the preview shows at once";

    viewer.next();
    EXPECT_EQ(viewer.index(), 1);
    // Checked before any event is processed: the load has to be under way as soon as `next()`
    // returns, since this photo has no preview to show.
    EXPECT_TRUE(viewer.loading());
    ASSERT_TRUE(processEventsUntil([&] { return !viewer.loading(); }));
    // The image URL's path begins with a slash; without it, the rest is the key under which the
    // provider holds the picture.
    const QImage decoded = zelvo::AttachmentImages::shared().image(viewer.image().path().mid(1));
    // The longer side is brought down to 4096 and the other follows: 1000 × 4096 / 5000 = 819.2,
    // so 819.
    EXPECT_EQ(decoded.size(), QSize(4096, 819)) << "decoded at the viewer's size";

    viewer.next();
    // The third photo has neither preview nor bytes, so its load ends in a failure, and `loading`
    // must still go back to false.
    ASSERT_TRUE(processEventsUntil([&] { return !viewer.loading(); }));
    EXPECT_TRUE(viewer.failed());
    EXPECT_FALSE(viewer.hasNext());
    viewer.next();
    EXPECT_EQ(viewer.index(), 2) << "the last photo has no next";

    // The message of a photo goes: its photo leaves the album; the last one closes the viewer.
    viewer.discard(middle);
    EXPECT_EQ(viewer.count(), 2);
    // The photo removed stood before the one on show, so the index drops from 2 to 1 and still
    // points at the same photo.
    EXPECT_EQ(viewer.index(), 1);
    // An id that is not in the album changes nothing.
    viewer.discard(QUuid::createUuid());
    EXPECT_EQ(viewer.count(), 2);
    // The loop walks a copy of the ids, because every `discard` changes the album they come from.
    for (const QString& id : QStringList(viewer.presentedAlbum()))
        viewer.discard(QUuid(id));
    EXPECT_FALSE(viewer.isOpen());
    EXPECT_TRUE(viewer.image().isEmpty());
}

TEST(AttachmentImagePresenterTest, ZoomGoesInStepsAndNeverLetsAnEdgeIn)
{
    using zelvo::MediaZoom;
    // The menu's zoom moves between fixed stops instead of multiplying. A scale between two stops
    // goes to the nearest one in the direction asked: 1.2 goes in to 1.25 and 1.3 goes out to
    // 1.25. The stops widen near the top, where 4 goes out to 3, and 4 is the ceiling.
    struct Step {
        double from;
        bool in;
        double to;
    };
    for (const Step& step : std::vector<Step>{{1, true, 1.25},
                                              {1.2, true, 1.25},
                                              {1.25, true, 1.5},
                                              {3.5, true, 4},
                                              {4, true, 4},
                                              {4, false, 3},
                                              {1.3, false, 1.25},
                                              {1.25, false, 1}}) {
        MediaZoom zoom{.scale = step.from, .offset = QPointF(30, -20)};
        step.in ? zoom.zoomIn() : zoom.zoomOut();
        EXPECT_DOUBLE_EQ(zoom.scale, step.to) << step.from << (step.in ? " in" : " out");
        EXPECT_EQ(zoom.offset, step.to == 1 ? QPointF() : QPointF(30, -20)) << "back at 1 the picture is centred";
    }

    // A 2000 × 1000 picture in an 800 × 600 area fits at 800 × 400.
    const QSizeF view(800, 600);
    // The smaller ratio decides: 800 / 2000 = 0.4 against 600 / 1000 = 0.6, so both sides are
    // multiplied by 0.4.
    const QSizeF content = MediaZoom::fitted(QSizeF(2000, 1000), view);
    EXPECT_EQ(content, QSizeF(800, 400));
    struct Pinch {
        double magnification;
        double scale;
    };
    // A pinch is held between 1 and 4 but does not snap to a stop: 0.5 ends at 1, 10 ends at 4 and
    // 1.5 stays as it is.
    for (const Pinch& pinch : std::vector<Pinch>{{0.5, 1}, {10, 4}, {1.5, 1.5}}) {
        MediaZoom zoom;
        zoom.endPinch(pinch.magnification, content, view);
        EXPECT_DOUBLE_EQ(zoom.scale, pinch.scale) << pinch.magnification;
    }

    // Unzoomed, a drag moves nothing; zoomed, the picture stops at its edges, and zooming out with
    // the menu keeps the edge at the area's edge.
    MediaZoom zoom;
    // At scale 1 the picture is 800 × 400 in an 800 × 600 area. Nothing sticks out on either axis,
    // so the room to move is zero both ways.
    zoom.endDrag(QPointF(300, 300), content, view);
    EXPECT_EQ(zoom, MediaZoom());
    zoom.scale = 3;
    zoom.endDrag(QPointF(5000, 5000), content, view);
    EXPECT_EQ(zoom.offset, QPointF(800, 300)) << "(800 × 3 − 800) / 2 across, (400 × 3 − 600) / 2 down";
    zoom.zoomOut();
    // `zoomOut` is given no sizes, so the limit is applied here, where the offset is read with
    // them. From 3 the scale goes to 2.5, and the limits become (800 × 2.5 − 800) / 2 = 600 across
    // and (400 × 2.5 − 600) / 2 = 200 down.
    EXPECT_EQ(zoom.liveOffset(1, {}, content, view), QPointF(600, 200));

    // The wheel zooms around the pointer: the point under it stays under it.
    MediaZoom wheel;
    const QPointF pointer(600, 300);
    wheel.zoom(2, pointer, content, view);
    EXPECT_DOUBLE_EQ(wheel.scale, 2);
    // Offsets count from the centre of the area, (400, 300). The pointer is 200 to the right of
    // it; doubling the scale pushes the point under it to 400, and −200 brings it back. Vertically
    // the pointer is on the centre, so nothing moves.
    EXPECT_EQ(wheel.offset, QPointF(-200, 0));
    // The factor is exponential, so equal turns in opposite directions cancel out. The two checks
    // fit a rate of 0.14 a unit with the flag off (10 × 0.14 = 1.4) and 0.012 with it on (50 ×
    // 0.012 = 0.6).
    EXPECT_NEAR(zelvo::mediaWheelFactor(10, false), std::exp(1.4), 1e-12);
    EXPECT_NEAR(zelvo::mediaWheelFactor(-50, true), std::exp(-0.6), 1e-12);

    // Each photo starts unzoomed.
    AttachmentImagePresenter& viewer = AttachmentImagePresenter::shared();
    viewer.present({.items = {photo(still()), photo(still())}});
    viewer.zoom()->zoomIn();
    viewer.zoom()->zoomIn();
    EXPECT_DOUBLE_EQ(viewer.zoom()->scale(), 1.5);
    EXPECT_FALSE(viewer.hasPrevious());
    viewer.next();
    // The first photo was left at 1.5; moving to the next one must not carry that scale over.
    EXPECT_DOUBLE_EQ(viewer.zoom()->scale(), 1);
    EXPECT_FALSE(viewer.zoom()->canZoomOut());
    viewer.close();
}

TEST(AttachmentImagePresenterTest, GIFsPlayAndAFailedLoadCanBeTriedAgain)
{
    AttachmentImagePresenter& viewer = AttachmentImagePresenter::shared();
    // PNG bytes in spite of the variable's name: what the cases below turn on is the file name,
    // not the content.
    const QByteArray gif = parlume::testing::encodedImage(40, 30, "png");
    struct Case {
        const char* name;
        bool plays;
    };
    // The extension has to be exactly `.gif`, in upper or lower case. A longer extension does not
    // count, nor does a name that is just `gif` with no dot.
    for (const Case& c :
         std::vector<Case>{{"Chat.GIF", true}, {"chat.gif", true}, {"chat.gifx", false}, {"gif", false}}) {
        AttachmentImage image = photo(std::nullopt, gif);
        image.name = QString::fromUtf8(c.name);
        viewer.present({.items = {image}});
        ASSERT_TRUE(processEventsUntil([&] { return !viewer.loading(); }));
        EXPECT_EQ(!viewer.gifData().isEmpty(), c.plays) << c.name;
        EXPECT_EQ(viewer.original(), gif) << "kept for saving";
    }

    // Held by a shared pointer because the download closure is copied along with its image; all
    // the copies have to count on the same number.
    auto attempts = std::make_shared<int>(0);
    AttachmentImage flaky = photo(still());
    flaky.download = [attempts, gif]() -> QCoro::Task<QByteArray> {
        if (++*attempts == 1) throw std::runtime_error("the relay went away");
        co_return gif;
    };
    viewer.present({.items = {flaky}});
    ASSERT_TRUE(processEventsUntil([&] { return !viewer.loading(); }));
    EXPECT_TRUE(viewer.failed());
    EXPECT_FALSE(viewer.image().isEmpty()) << "the preview stays";
    viewer.reload();
    ASSERT_TRUE(processEventsUntil([&] { return !viewer.loading(); }));
    EXPECT_FALSE(viewer.failed());
    EXPECT_EQ(*attempts, 2);
    const QImage full = zelvo::AttachmentImages::shared().image(viewer.image().path().mid(1));
    // 40 × 30 is the downloaded picture; the preview it replaced was 30 × 20.
    EXPECT_EQ(full.size(), QSize(40, 30));
    viewer.close();
}

// The expiry is kept on the wall clock: a machine that slept past it drops the photo at the next
// look, at most a minute later, whatever the monotonic clock says.
TEST(AttachmentImagePresenterTest, APhotoLeavesOnItsExpiryAsTheWallClockTellsIt)
{
    parlume::ManualClock clock;
    QDateTime wall = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
    AttachmentImagePresenter& viewer = AttachmentImagePresenter::shared();
    // The viewer gets two sources of time: the manual clock drives its timers, and the function
    // gives the date that expiries are compared with. Both refer to locals of this test, so they
    // must be taken out of the viewer before it ends.
    viewer.setClock(&clock, [&] { return wall; });
    // The wall time moves first, because a check set off by the clock's advance reads it. The
    // other order would compare expiries with the old date.
    const auto advance = [&](std::chrono::seconds by) {
        wall = wall.addSecs(by.count());
        clock.advance(by);
        parlume::testing::drainEvents();
    };

    AttachmentImage lasting = photo(still());
    AttachmentImage brief = photo(still());
    brief.expiresAt = wall.addSecs(600);
    viewer.present({.items = {lasting, brief}, .index = 1});
    advance(std::chrono::seconds(59));
    EXPECT_EQ(viewer.count(), 2);
    // Suspended for an hour: the monotonic clock saw none of it.
    wall = wall.addSecs(3600);
    // This second completes the first minute on the manual clock, so the viewer looks. The wall is
    // by then 3660 seconds on, well past the 600 of the expiry.
    advance(std::chrono::seconds(1));
    EXPECT_EQ(viewer.count(), 1) << "dropped at the first look after the wake-up";
    // The photo on show was the one dropped, at index 1; the viewer falls back to the one that
    // remains.
    EXPECT_EQ(viewer.index(), 0);

    // A later expiry keeps the photo until then; the last photo leaving closes the window.
    AttachmentImage moved = photo(still());
    moved.expiresAt = wall.addSecs(30);
    viewer.present({.items = {moved}});
    // The expiry moves from 30 to 300 seconds ahead. The check after 60 seconds would find the
    // viewer closed if the first date still held.
    viewer.applyMessageChange(moved.id, false, wall.addSecs(300), wall);
    advance(std::chrono::seconds(60));
    EXPECT_TRUE(viewer.isOpen());
    // Four more minutes make 300 seconds in all, exactly the new expiry: reaching it is enough for
    // the photo to go.
    for (int minute = 0; minute < 4; ++minute)
        advance(std::chrono::seconds(60));
    EXPECT_FALSE(viewer.isOpen());
    viewer.setClock(nullptr, {});
}

TEST(AttachmentImagePresenterTest, TheSuggestedNameIsTheSendersLastComponentMadeSafe)
{
    struct Case {
        const char* name;
        QString given;
        QString suggested;
    };
    // U+202E makes the text after it display from right to left, so `photo`, the mark and
    // `gpj.exe` would look like `photoexe.jpg`. Removing the mark leaves the real extension in
    // sight.
    const QString rtl = QString(QChar(0x202E));
    const std::vector<Case> cases{
        {"a plain name", QStringLiteral("vacances.jpg"), QStringLiteral("vacances.jpg")},
        {"no extension", QStringLiteral("vacances"), QStringLiteral("vacances")},
        {"empty", QString(), QStringLiteral("Photo")},
        {"a path", QStringLiteral("../../.config/autostart/x.jpg"), QStringLiteral("x.jpg")},
        {"leading dots", QStringLiteral("..bashrc"), QStringLiteral("bashrc")},
        {"a direction override", QStringLiteral("photo") + rtl + QStringLiteral("gpj.exe"),
         QStringLiteral("photogpj.exe")},
        {"control characters", QStringLiteral("ph\noto\t.png"), QStringLiteral("photo.png")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AttachmentImagePresenter::suggestedName(c.given), c.suggested) << c.name;
    // `é` takes two bytes in UTF-8, so this name is 604 bytes long though it has 304 characters.
    // The limit is in bytes, and the cut must come out of the stem so that the extension survives:
    // at most 125 `é` fit beside `.jpg`.
    const QString longName = QString(300, QChar(0x00E9)) + QStringLiteral(".jpg");
    const QString cut = AttachmentImagePresenter::suggestedName(longName);
    EXPECT_LE(cut.toUtf8().size(), 255);
    EXPECT_TRUE(cut.endsWith(QStringLiteral(".jpg")));
}

// A chooser that answers with a file, and may let time pass while it is open.
class SavingChooser final : public zelvo::FileChooser {
public:
    QCoro::Task<std::optional<QList<QUrl>>> chooseFiles(Request request) override
    {
        // Recorded before any wait, so a request counts even while the chooser is still held open.
        requests.push_back(request);
        if (gate) {
            // The coroutine waits on its own copy, since the test empties `gate` right after
            // resolving it, possibly before this has resumed.
            parlume::Completion<> answered = *gate;
            co_await answered;
        }
        // Runs after the gate and before the answer, so the caller finds the time already changed
        // when it gets its file.
        if (whileOpen) whileOpen();
        std::optional<QList<QUrl>> given = answer;
        co_return given;
    }
    std::optional<QList<QUrl>> answer;
    std::function<void()> whileOpen;
    // Held open until the test lets it answer.
    std::optional<parlume::Completion<>> gate;
    std::vector<Request> requests;
};

TEST(AttachmentImagePresenterTest, SavingWritesTheBytesAsTheyCameUnlessThePhotoExpiredMeanwhile)
{
    QTemporaryDir folder;
    const QString target = folder.filePath(QStringLiteral("saved.png"));
    SavingChooser chooser;
    chooser.answer = QList<QUrl>{QUrl::fromLocalFile(target)};
    // The shared chooser is a plain pointer to a local of this test, so it has to be cleared at
    // the end.
    zelvo::FileChooser::setShared(&chooser);
    QDateTime wall = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
    AttachmentImagePresenter& viewer = AttachmentImagePresenter::shared();
    viewer.setClock(nullptr, [&] { return wall; });
    int sounds = 0;
    viewer.setPlayDownloadSound([&] { ++sounds; });
    const QByteArray bytes = parlume::testing::encodedImage(40, 30, "png");

    AttachmentImage image = photo(still(), bytes);
    image.name = QStringLiteral("Lagune");
    viewer.present({.items = {image}});
    ASSERT_TRUE(processEventsUntil([&] { return !viewer.loading(); }));
    // Without the gate the first save could finish before the second press, and the guard against
    // two choosers would go untested.
    chooser.gate.emplace();
    viewer.save();
    viewer.save(); // a second press while the first runs opens nothing more
    EXPECT_TRUE(viewer.saving());
    chooser.gate->resolve();
    chooser.gate.reset();
    ASSERT_TRUE(processEventsUntil([&] { return !viewer.saving(); }));
    ASSERT_EQ(chooser.requests.size(), 1u);
    EXPECT_EQ(chooser.requests[0].saveAs, QStringLiteral("Lagune"));
    EXPECT_FALSE(chooser.requests[0].multiple);
    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // Equal byte for byte: the file is written as downloaded, not encoded again from the decoded
    // picture.
    EXPECT_EQ(saved.readAll(), bytes);
    saved.close();
    EXPECT_EQ(sounds, 1);
    EXPECT_TRUE(viewer.saveError().isEmpty());

    // The photo expires while the chooser is open: nothing is written, nothing is said.
    QFile::remove(target);
    AttachmentImage brief = photo(still(), bytes);
    brief.expiresAt = wall.addSecs(30);
    viewer.present({.items = {brief}});
    // The photo has 30 seconds left when the chooser opens and the wall moves on by 60 before the
    // answer. The expiry therefore has to be checked again once the chooser returns.
    chooser.whileOpen = [&] { wall = wall.addSecs(60); };
    viewer.save();
    ASSERT_TRUE(processEventsUntil([&] { return !viewer.saving(); }));
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_EQ(sounds, 1);
    EXPECT_TRUE(viewer.saveError().isEmpty());
    viewer.save();
    // Checked without processing events: the refusal comes at once, before a chooser is opened.
    EXPECT_FALSE(viewer.saving()) << "an expired photo is not saved";

    // A file that cannot be written is said in words; the download that fails too.
    chooser.whileOpen = {};
    // The folder `missing` does not exist, so the file cannot be created there.
    chooser.answer = QList<QUrl>{QUrl::fromLocalFile(folder.filePath(QStringLiteral("missing/saved.png")))};
    viewer.present({.items = {photo(still(), bytes)}});
    viewer.save();
    ASSERT_TRUE(processEventsUntil([&] { return !viewer.saving(); }));
    EXPECT_EQ(viewer.saveError(), AttachmentImagePresenter::writeFailure);
    // Cleared so that the next error checked cannot be this one left over.
    viewer.dismissSaveError();
    viewer.present({.items = {photo(still())}});
    ASSERT_TRUE(processEventsUntil([&] { return !viewer.loading(); }));
    viewer.save();
    ASSERT_TRUE(processEventsUntil([&] { return !viewer.saving(); }));
    // The target is still the one that cannot be written, yet the download's error is reported:
    // the bytes must be obtained before the write is tried.
    EXPECT_EQ(viewer.saveError(), AttachmentImagePresenter::downloadFailure);
    viewer.dismissSaveError();

    viewer.close();
    // The viewer outlives this test, while the date function and the sound callback refer to its
    // locals; both are taken out here.
    viewer.setClock(nullptr, {});
    viewer.setPlayDownloadSound({});
    zelvo::FileChooser::setShared(nullptr);
}
