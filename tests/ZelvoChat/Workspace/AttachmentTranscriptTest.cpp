// Pictures in the transcript as the running application shows them: Bob's profile composed as the
// entry point does (DesktopServices, the application object, its QML window) on the loopback relay,
// with Alice sending from her own device a photo, an album of three, a GIF, a reply quoting the
// photo and a picture that announces 30,000 × 30,000 pixels. Bob's real list shows the preview, one
// mosaic, the animation, the quoted thumbnail and the retry button; a tile opens the album in the
// viewer; a preview discarded 300 s later is decoded again when its bubble comes back. The picture
// is saved where ZELVO_SCREENSHOT_DIR says, with the photo window zoomed (attachments-screenshot.sh
// runs it under Xvfb). A second story runs with the application's artwork catalogue on the relay:
// a sticker written in Alice's "Salut" hangs beside the bubble in its full drawing and copies back
// as written, the library fetches every drawing once and refuses a tampered one, and a one-minute
// photo leaves the open album when it expires.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

#include "ParlumeCore/Attachments/AttachmentCrypto.h"
#include "ParlumeCore/Direct/RelayClient.h"
#include "ZelvoChat/Attachments/AnimatedGIFView.h"
#include "ZelvoChat/Attachments/AttachmentBubbleModel.h"
#include "ZelvoChat/Attachments/AttachmentImagePresenter.h"
#include "ZelvoChat/Attachments/AttachmentPreviewCache.h"
#include "ZelvoChat/Attachments/MediaZoom.h"
#include "ZelvoChat/Attachments/QuotedPhotoPreviewModel.h"
#include "ZelvoChat/Bubble/MessageContextMenu.h"
#include "ZelvoChat/Composer/ChatComposerBarModel.h"
#include "ZelvoChat/Composer/ComposerAttachmentModel.h"
#include "ZelvoChat/Composer/ComposerLifetimeRowModel.h"
#include "ZelvoChat/Composer/ComposerMediaDrawer.h"
#include "ZelvoChat/Composer/ComposerReplyStripModel.h"
#include "ZelvoChat/Composer/ComposerSendOptionsModel.h"
#include "ZelvoChat/DirectScreen/DirectPaneModel.h"
#include "ZelvoChat/DirectScreen/TranscriptPaneModel.h"
#include "ZelvoChat/Stickers/BuiltInSticker.h"
#include "ZelvoChat/Stickers/InlineSticker.h"
#include "ZelvoChat/Stickers/ShippedStickerArtwork.h"
#include "ZelvoChat/Transcript/TranscriptRowsModel.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DesktopProfile.h"
#include "support/EncodedImage.h"
#include "support/QuickItems.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"
#include "support/WarningWatch.h"

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;

namespace {

std::vector<QQuickItem*> drawn(QQuickWindow& window, const QString& name)
{
    return drawnNamed(window, name);
}

void clickOn(QQuickWindow& window, QQuickItem* item)
{
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

QImage photo(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

class AttachmentTranscriptTest : public ::testing::Test {
protected:
    AttachmentTranscriptTest() { enrolAsFriends(relay, relay.address(), a, b); }
    // Bob's application goes before the artwork its views draw from.
    ~AttachmentTranscriptTest() override
    {
        bobs.reset();
        if (zelvo::OptionalArtwork::shared() == artwork.get()) zelvo::OptionalArtwork::setShared(nullptr);
    }

    // Alice sends a file; the id of its message.
    // Without `upload`, the relay never gets the file: its download fails.
    QUuid aliceSends(const QByteArray& bytes, const QString& name, std::optional<PhotoAlbum> album = std::nullopt,
                     bool upload = true, std::optional<MessageLifetime> lifetime = std::nullopt)
    {
        const RelayClient alices(a.configurationWith(b, relay.address()), clock);
        const auto file = sealed(bytes, name, MessageFile::Kind::image, false, std::nullopt, album);
        const QUuid id = QUuid::createUuid();
        if (upload) runTask(alices.uploadAttachmentData(file.body, id));
        runTask(
            alices.send(MessageEnvelope::fromAttachmentContent(MessageContent::make({}, {.file = file.file}), a.id,
                                                               a.identity, b.id, b.key(), id, {.lifetime = lifetime}),
                        {.lifetime = lifetime}));
        relay.advanceNow(1);
        return id;
    }

    void settle()
    {
        for (int round = 0; round < 4; ++round) {
            drainEvents();
            (void)bobs->window().grabWindow();
            drainEvents();
        }
    }
    bool until(const std::function<bool()>& condition)
    {
        return processEventsUntil([&] {
            (void)bobs->window().grabWindow();
            return condition();
        });
    }

    // Clicks the opener of the album's tile `index` in Bob's window; false when it shows none.
    bool openTile(std::size_t index)
    {
        const auto tiles = drawn(bobs->window(), QStringLiteral("mosaicTile"));
        if (index >= tiles.size()) return false;
        std::vector<QQuickItem*> openers;
        drawnNamed(tiles[index], QStringLiteral("attachmentOpen"), openers);
        if (openers.size() != 1) return false;
        clickOn(bobs->window(), openers[0]);
        return true;
    }

    zelvo::TranscriptPaneModel& content() { return *bobs->app().directPane()->content(); }
    zelvo::AttachmentBubbleModel* bubble(const QUuid& id)
    {
        return content().attachments()->find(zelvo::AttachmentBubbleStore::key(id));
    }

    // How many times the relay was asked for each artwork file.
    std::map<std::string, int> artworkRequests() const
    {
        std::map<std::string, int> asked;
        for (const TestRelay::RecordedRequest& request : relay.requests())
            if (request.path.starts_with("/artwork/")) ++asked[request.path];
        return asked;
    }

    const TestDevice a = alice();
    const TestDevice b = parlume::testing::bob();
    // What the relay serves under /artwork/: empty unless a test copies files in.
    QTemporaryDir served;
    TestRelay relay{[this] {
        TestRelay::Options options;
        options.artworkFolder = served.path().toStdString();
        return options;
    }()};
    ManualClock clock;
    std::unique_ptr<zelvo::ShippedStickerArtwork> artwork;
    std::unique_ptr<DesktopProfile> bobs;
};

} // namespace

TEST_F(AttachmentTranscriptTest, PhotosAMosaicAGIFAndAQuotedPhotoShowAndOpen)
{
    WarningWatch watch;
    relay.setNow(QDateTime(QDate(2026, 6, 13), QTime(10, 5), Qt::UTC).toSecsSinceEpoch());
    const QUuid single = aliceSends(encodedImage(photo(1600, 1200, QColor(70, 140, 90)), "jpeg"), "jardin.jpg");
    const QUuid album = QUuid::createUuid();
    std::vector<QUuid> photos;
    std::vector<QByteArray> albumBytes;
    for (int index = 0; index < 3; ++index) {
        albumBytes.push_back(encodedImage(photo(800, 800, QColor::fromHsv(index * 110, 160, 220)), "jpeg"));
        photos.push_back(aliceSends(albumBytes.back(), QStringLiteral("plage-%1.jpg").arg(index + 1),
                                    PhotoAlbum{.id = album, .index = index, .count = 3}));
    }
    const QUuid gif = aliceSends(animatedGIF(64, 40, {0, 2, 1}), "danse.gif");
    const QUuid bomb = aliceSends(pngAnnouncing(30'000, 30'000), "immense.png");
    const QUuid lost = aliceSends(encodedImage(40, 40, "png"), "perdue.png", std::nullopt, false);
    runTask(RelayClient(a.configurationWith(b, relay.address()), clock)
                .send(a.text(b, QStringLiteral("Regarde le jardin !"), {.replyTo = single}), {}));

    bobs = std::make_unique<DesktopProfile>(b, accountOf(b, relay.address(), {a.contact()}), clock,
                                            QDateTime::fromSecsSinceEpoch(relay.now(), Qt::UTC));
    ASSERT_TRUE(processEventsUntil([&] { return bobs->directory().context().relayEvents().connected(); }));
    QQuickWindow& window = bobs->window();
    window.resize(820, 880);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    bobs->app().directPane()->openContact(0);
    // The album is one row: photo, mosaic, GIF, the refused picture, the lost one and the reply.
    ASSERT_TRUE(processEventsUntil([&] { return content().rows()->rowCount() == 6; })) << content().rows()->rowCount();

    ASSERT_TRUE(until([&] {
        const auto* photoBubble = bubble(single);
        const auto* gifBubble = bubble(gif);
        return photoBubble && photoBubble->showsPreview() && gifBubble && gifBubble->animates() &&
               std::all_of(photos.begin(), photos.end(), [&](const QUuid& id) {
                   const auto* tile = bubble(id);
                   return tile && tile->showsPreview();
               });
    }));
    // The reply shows the quoted photo's thumbnail, the bubble's cached preview.
    ASSERT_TRUE(until([&] {
        const auto* quote =
            content().attachments()->findQuote(QStringLiteral("quote:") + zelvo::AttachmentBubbleStore::key(single));
        return quote && quote->hasPreview();
    }));
    settle();
    EXPECT_EQ(drawn(window, QStringLiteral("quotedPhoto")).size(), 1u);
    // Answering the photo, the composer's strip shows it too.
    content().reply(0);
    zelvo::ChatComposerBarModel& composer = *bobs->app().directPane()->composer();
    ASSERT_TRUE(until([&] { return composer.reply()->photo() && composer.reply()->photo()->hasPreview(); }));
    settle();
    EXPECT_EQ(drawn(window, QStringLiteral("quotedPhoto")).size(), 2u);
    composer.cancelReply();
    ASSERT_TRUE(until([&] { return composer.reply()->photo() == nullptr; }));
    EXPECT_EQ(drawn(window, QStringLiteral("photoMosaic")).size(), 1u);
    EXPECT_EQ(drawn(window, QStringLiteral("mosaicTile")).size(), 3u);
    // The photo, the three tiles and the GIF's still.
    EXPECT_GE(drawn(window, QStringLiteral("attachmentPreview")).size(), 4u);
    // Each picture is cut to its bubble's rounded corners: just inside the photo's corner and a
    // tile's lies what is under them, in their middle the picture.
    const auto previews = drawn(window, QStringLiteral("attachmentPreview"));
    ASSERT_TRUE(until([&] {
        return std::all_of(previews.begin(), previews.end(),
                           [](QQuickItem* p) { return p->property("status").toInt() == 1; }); // Image.Ready
    }));
    QQuickItem* largest = *std::max_element(previews.begin(), previews.end(),
                                            [](QQuickItem* x, QQuickItem* y) { return x->width() < y->width(); });
    const auto tileItems = drawn(window, QStringLiteral("mosaicTile"));
    const QImage shown = window.grabWindow();
    const auto at = [&](QQuickItem* item, QPointF point) {
        return shown.pixelColor((item->mapToScene(point) * window.devicePixelRatio()).toPoint());
    };
    const auto near = [](QColor x, QColor y) {
        return std::abs(x.red() - y.red()) + std::abs(x.green() - y.green()) + std::abs(x.blue() - y.blue()) < 30;
    };
    // The photo's top lies under the header, the list being at its end: its lower corners, and
    // all of a tile's.
    struct Cut {
        const char* what;
        QQuickItem* item;
        QColor colour;
        bool wholeShown;
    };
    for (const Cut& c : {Cut{"the photo", largest, QColor(70, 140, 90), false},
                         Cut{"a tile", tileItems.at(1), QColor::fromHsv(110, 160, 220), true}}) {
        SCOPED_TRACE(c.what);
        const double w = c.item->width(), h = c.item->height();
        const QPointF inside(w / 2, h * 0.8);
        EXPECT_TRUE(near(at(c.item, inside), c.colour)) << at(c.item, inside).name().toStdString();
        std::vector<QPointF> corners = {QPointF(1, h - 2), QPointF(w - 2, h - 2)};
        if (c.wholeShown) corners.insert(corners.end(), {QPointF(1, 1), QPointF(w - 2, 1)});
        for (const QPointF corner : corners)
            EXPECT_FALSE(near(at(c.item, corner), c.colour)) << corner.x() << "," << corner.y();
    }
    const auto animations = drawn(window, QStringLiteral("attachmentAnimation"));
    ASSERT_EQ(animations.size(), 1u);
    ASSERT_TRUE(until([&] {
        clock.advance(100ms);
        return animations[0]->property("framesShown").toInt() >= 3;
    })) << "the GIF plays frame after frame on the clock";
    EXPECT_TRUE(bubble(single)->framed());
    EXPECT_EQ(bubble(single)->mediaSize(400), QSizeF(400, 300));

    // The picture announcing 30,000 pixels a side and the one whose download failed show the
    // retry button; a retry loads again.
    ASSERT_TRUE(until([&] { return bubble(bomb) && bubble(bomb)->showsRetry() && bubble(lost)->showsRetry(); }));
    settle();
    const auto retries = drawn(window, QStringLiteral("attachmentRetry"));
    ASSERT_EQ(retries.size(), 2u);
    for (QQuickItem* retry : retries)
        EXPECT_EQ(retry->property("text").toString(), QStringLiteral("Réessayer de charger l’image"));
    clickOn(window, retries[0]);
    clickOn(window, retries[1]);
    EXPECT_EQ(bubble(bomb)->previewAttempt(), 1);
    EXPECT_EQ(bubble(lost)->previewAttempt(), 1);
    ASSERT_TRUE(until([&] { return bubble(bomb)->showsRetry() && bubble(lost)->showsRetry(); }));

    // A tile opens the whole album in the viewer, at that photo.
    ASSERT_TRUE(openTile(1));
    zelvo::AttachmentImagePresenter& viewer = zelvo::AttachmentImagePresenter::shared();
    ASSERT_TRUE(viewer.isOpen());
    EXPECT_EQ(viewer.count(), 3);
    EXPECT_EQ(viewer.index(), 1);
    EXPECT_FALSE(viewer.image().isEmpty()) << "the tile's preview shows at once";
    QQuickWindow* viewerWindow = bobs->app().window(zelvo::ParlumeApp::imageViewerWindow);
    ASSERT_TRUE(viewerWindow);
    EXPECT_TRUE(viewerWindow->isVisible());
    EXPECT_EQ(viewerWindow->title(), QStringLiteral("Photo"));

    // The window's own controls: to the next photo and back, the zoom menu, and the save, which
    // writes the bytes Alice sent and plays the download sound.
    ASSERT_TRUE(processEventsUntil([&] { return !viewer.loading(); }));
    ASSERT_TRUE(click(viewerWindow, QStringLiteral("Photo suivante")));
    EXPECT_EQ(viewer.index(), 2);
    EXPECT_FALSE(clickable(viewerWindow, QStringLiteral("Photo suivante"))) << "the last photo has no next";
    ASSERT_TRUE(click(viewerWindow, QStringLiteral("Photo précédente")));
    EXPECT_EQ(viewer.index(), 1);
    // For assistive tools the picture is named after the photo; its toggle action zooms in and
    // back out, its description naming what it does next.
    QQuickItem* shownPicture = drawn(*viewerWindow, QStringLiteral("viewerImage")).at(0);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(shownPicture);
    ASSERT_TRUE(accessible && accessible->actionInterface());
    EXPECT_EQ(accessible->text(QAccessible::Name), viewer.name());
    EXPECT_FALSE(viewer.name().isEmpty());
    const QStringList actions = accessible->actionInterface()->actionNames();
    EXPECT_TRUE(actions.contains(QAccessibleActionInterface::pressAction())) << actions.join(u',').toStdString();
    EXPECT_TRUE(actions.contains(QAccessibleActionInterface::toggleAction())) << actions.join(u',').toStdString();
    for (const auto& [scale, description] :
         {std::pair{1.0, "Agrandir l’image"}, std::pair{2.0, "Revenir à l’image entière"},
          std::pair{1.0, "Agrandir l’image"}}) {
        EXPECT_DOUBLE_EQ(viewer.zoom()->scale(), scale);
        EXPECT_EQ(accessible->text(QAccessible::Description), QString::fromUtf8(description));
        accessible->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    }
    viewer.zoom()->reset();
    ASSERT_TRUE(click(viewerWindow, QStringLiteral("Zoom")));
    settle();
    ASSERT_TRUE(click(viewerWindow, QStringLiteral("Agrandir")));
    EXPECT_DOUBLE_EQ(viewer.zoom()->scale(), 1.25);
    {
        // The picture on screen grows with it: the fitted size, a quarter larger.
        const auto pictures = drawn(*viewerWindow, QStringLiteral("viewerImage"));
        const auto areas = drawn(*viewerWindow, QStringLiteral("viewerArea"));
        ASSERT_EQ(pictures.size(), 1u);
        ASSERT_EQ(areas.size(), 1u);
        const QSizeF fitted = zelvo::MediaZoom::fitted(QSizeF(800, 800), areas[0]->size());
        EXPECT_NEAR(pictures[0]->width(), fitted.width() * 1.25, 0.5);
    }
    QDir shots(qEnvironmentVariable("ZELVO_SCREENSHOT_DIR", QDir::temp().filePath(QStringLiteral("zelvo-shots"))));
    ASSERT_TRUE(shots.mkpath(QStringLiteral(".")));
    settle();
    EXPECT_TRUE(viewerWindow->grabWindow().save(shots.filePath(QStringLiteral("photo-window.png"))));
    QTemporaryDir saved;
    const QString savedFile = saved.filePath(QStringLiteral("plage.jpg"));
    bobs->fileChooser.answer = QList<QUrl>{QUrl::fromLocalFile(savedFile)};
    ASSERT_TRUE(processEventsUntil([&] { return !viewer.loading(); }));
    ASSERT_TRUE(click(viewerWindow, QStringLiteral("Enregistrer l’image…")));
    ASSERT_TRUE(processEventsUntil([&] { return !viewer.saving(); }));
    ASSERT_FALSE(bobs->fileChooser.requests.empty());
    EXPECT_EQ(bobs->fileChooser.requests.back().saveAs, QStringLiteral("plage-2.jpg"));
    QFile written(savedFile);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), albumBytes[1]);
    EXPECT_TRUE(bobs->player.played.contains(QStringLiteral("download")))
        << bobs->player.played.join(u',').toStdString();

    QDir folder(qEnvironmentVariable("ZELVO_SCREENSHOT_DIR", QDir::temp().filePath(QStringLiteral("zelvo-shots"))));
    ASSERT_TRUE(folder.mkpath(QStringLiteral(".")));
    // The picture's default action closes the window, as a click on it does.
    QAccessible::queryAccessibleInterface(drawn(*viewerWindow, QStringLiteral("viewerImage")).at(0))
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_FALSE(viewer.isOpen());
    EXPECT_FALSE(viewerWindow->isVisible());
    settle();
    EXPECT_TRUE(window.grabWindow().save(folder.filePath(QStringLiteral("attachments.png"))));

    // 300 s later the cache let the previews go; the bubbles on screen keep theirs, and one that
    // leaves and comes back is downloaded and decoded again.
    clock.advance(301s);
    drainEvents();
    EXPECT_EQ(zelvo::AttachmentPreviewCache::shared().entryCount(), 0u);
    EXPECT_TRUE(bubble(single)->showsPreview());
    auto* list = window.findChild<QQuickItem*>(QStringLiteral("transcript"));
    ASSERT_TRUE(list);
    list->setVisible(false);
    drainEvents();
    EXPECT_FALSE(bubble(single)->showsPreview());
    list->setVisible(true);
    ASSERT_TRUE(until([&] { return bubble(single)->showsPreview(); }));
    EXPECT_GE(zelvo::AttachmentPreviewCache::shared().entryCount(), 1u);
}

TEST_F(AttachmentTranscriptTest, AStickerInTheTextHangsInItsCheckedDrawingAndAOneMinutePhotoLeavesTheAlbum)
{
    WarningWatch watch;
    // The relay serves the files the build made for the application's catalogue, one of them
    // damaged on the way: the same size, another digest.
    const std::optional<zelvo::OptionalArtwork::Catalog> catalogue = zelvo::OptionalArtwork::shippedCatalog();
    ASSERT_TRUE(catalogue);
    for (const QFileInfo& file : QDir(QStringLiteral(ZELVO_ARTWORK_FILES)).entryInfoList(QDir::Files))
        ASSERT_TRUE(QFile::copy(file.filePath(), served.filePath(file.fileName()))) << file.fileName().toStdString();
    const QString surprised = QStringLiteral("Sticker-Photo-36");
    const QString tampered = zelvo::BuiltInSticker::id(zelvo::BuiltInSticker::table().back());
    ASSERT_NE(tampered, surprised);
    const zelvo::OptionalArtwork::Asset tamperedEntry = catalogue->stickers.at(tampered);
    {
        QFile file(served.filePath(*tamperedEntry.storedName()));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x20);
        file.seek(0);
        file.write(bytes);
    }
    QTemporaryDir kept;
    artwork = std::make_unique<zelvo::ShippedStickerArtwork>(
        zelvo::OptionalArtwork::Setup{.directory = kept.filePath(QStringLiteral("zelvochat/artwork")),
                                      // Another relay than the account's: the account's own is the one asked.
                                      .relay = QUrl(QStringLiteral("http://127.0.0.1:9")),
                                      .catalog = catalogue,
                                      .media = zelvo::OptionalArtwork::shippedMobileCatalog()});
    zelvo::OptionalArtwork::setShared(artwork.get());

    // The relay's date is today's, and so is Bob's composition's, which the photo store keeps time on.
    relay.setNow(QDateTime::currentDateTimeUtc().toSecsSinceEpoch());
    const zelvo::InlineSticker* sticker = nullptr;
    for (const zelvo::InlineSticker& candidate : zelvo::InlineSticker::all())
        if (candidate.id == surprised) sticker = &candidate;
    ASSERT_TRUE(sticker);
    ASSERT_EQ(sticker->name, QStringLiteral("Chat étonné"));
    const QString written = QStringLiteral("Salut ") + sticker->encodedText();
    runTask(RelayClient(a.configurationWith(b, relay.address()), clock).send(a.text(b, written), {}));
    relay.advanceNow(1);
    const QUuid album = QUuid::createUuid();
    std::vector<QUuid> photos;
    for (int index = 0; index < 3; ++index) {
        const auto lifetime = index == 2 ? std::optional(MessageLifetime::oneMinute) : std::nullopt;
        photos.push_back(aliceSends(encodedImage(photo(600, 400, QColor::fromHsv(index * 100, 150, 210)), "jpeg"),
                                    QStringLiteral("rue-%1.jpg").arg(index + 1),
                                    PhotoAlbum{.id = album, .index = index, .count = 3}, true, lifetime));
    }

    bobs = std::make_unique<DesktopProfile>(b, accountOf(b, relay.address(), {a.contact()}), clock,
                                            QDateTime::fromSecsSinceEpoch(relay.now(), Qt::UTC));
    QQuickWindow& window = bobs->window();
    window.resize(820, 880);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(artwork->relay(), QUrl(relay.address()));

    // The start fetched every drawing once; the damaged one was refused and its sticker keeps the
    // shipped preview, the others are kept for their full drawing.
    ASSERT_TRUE(processEventsUntil([&] { return !artwork->preparing() && artwork->runningDownloads() == 0; }));
    std::map<std::string, int> expected;
    for (const auto& [id, entry] : catalogue->stickers)
        expected["/artwork/" + entry.storedName()->toStdString()] = 1;
    EXPECT_EQ(artworkRequests(), expected);
    EXPECT_FALSE(artwork->downloadedStickerData(tampered));
    EXPECT_FALSE(QFile::exists(*artwork->filePath(tamperedEntry)));
    EXPECT_EQ(zelvo::ShippedStickerArtwork::picture(artwork.get(), tampered, 128),
              zelvo::BuiltInSticker::previewImage(tampered, 128));
    QFile servedSurprised(served.filePath(*catalogue->stickers.at(surprised).storedName()));
    ASSERT_TRUE(servedSurprised.open(QIODevice::ReadOnly));
    EXPECT_EQ(artwork->downloadedStickerData(surprised), servedSurprised.readAll());
    EXPECT_GE(artwork->stickerRevision(), 1);

    bobs->app().directPane()->openContact(0);
    ASSERT_TRUE(processEventsUntil([&] { return content().rows()->rowCount() == 2; })) << content().rows()->rowCount();
    settle();
    // The sticker hangs beside "Salut" in its checked drawing.
    std::vector<QQuickItem*> hanging;
    ASSERT_TRUE(until([&] {
        hanging = drawn(window, QStringLiteral("trailingSticker"));
        return hanging.size() == 1 && hanging[0]->property("status").toInt() == 1; // Image.Ready
    }));
    EXPECT_EQ(hanging[0]->property("name").toString(), QStringLiteral("Chat étonné"));
    EXPECT_TRUE(hanging[0]->property("source").toUrl().toString().contains(surprised));
    EXPECT_TRUE(drawn(window, QStringLiteral("leadingSticker")).empty());
    // Over its shadow, cast one point down.
    auto* shadow = hanging[0]->findChild<QQuickItem*>(QStringLiteral("stickerShadow"));
    ASSERT_TRUE(shadow);
    ASSERT_TRUE(until([&] { return shadow->property("status").toInt() == 1; }));
    EXPECT_TRUE(shadow->isVisible());
    EXPECT_EQ(shadow->property("source").toUrl().toString(),
              hanging[0]->property("source").toUrl().toString() + QStringLiteral("&shadow"));
    EXPECT_EQ(shadow->y(), 1);

    // « Copier le texte » gives back the text as Alice wrote it, the sticker encoded in it.
    QGuiApplication::clipboard()->clear();
    bool copied = false;
    for (int row = 0; row < content().rows()->rowCount() && !copied; ++row) {
        std::unique_ptr<zelvo::MessageMenu> menu(content().menu(row, {}));
        ASSERT_TRUE(menu);
        zelvo::MessageMenuEntries& entries = *menu->main();
        for (int entry = 0; entry < entries.count() && !copied; ++entry) {
            if (entries.data(entries.index(entry), zelvo::MessageMenuEntries::TitleRole).toString() !=
                QStringLiteral("Copier le texte"))
                continue;
            entries.trigger(entry);
            copied = true;
        }
    }
    ASSERT_TRUE(copied);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), written);

    // Opening the library's sticker tab prepares again: only the refused drawing is asked anew.
    zelvo::ComposerMediaDrawer& library = *bobs->app().directPane()->drawer();
    library.toggle();
    library.setStickerTab(true);
    ASSERT_TRUE(processEventsUntil([&] {
        return !artwork->preparing() && artwork->runningDownloads() == 0 &&
               artworkRequests()["/artwork/" + tamperedEntry.storedName()->toStdString()] == 2;
    }));
    expected["/artwork/" + tamperedEntry.storedName()->toStdString()] = 2;
    EXPECT_EQ(artworkRequests(), expected);
    library.close();

    // The album opens at its second photo; the one-minute photo leaves it when its minute is
    // over, and the second photo stays on show.
    ASSERT_TRUE(until([&] {
        return std::all_of(photos.begin(), photos.end(), [&](const QUuid& id) {
            const auto* tile = bubble(id);
            return tile && tile->showsPreview();
        });
    }));
    settle();
    ASSERT_EQ(drawn(window, QStringLiteral("mosaicTile")).size(), 3u);
    ASSERT_TRUE(openTile(1));
    zelvo::AttachmentImagePresenter& viewer = zelvo::AttachmentImagePresenter::shared();
    ASSERT_TRUE(viewer.isOpen());
    ASSERT_EQ(viewer.count(), 3);
    EXPECT_EQ(viewer.index(), 1);
    const QString second = viewer.name();
    ASSERT_TRUE(until([&] {
        clock.advance(5s);
        relay.advanceNow(5);
        return viewer.count() == 2;
    }));
    EXPECT_TRUE(viewer.isOpen());
    EXPECT_EQ(viewer.index(), 1);
    EXPECT_EQ(viewer.name(), second);
    EXPECT_FALSE(viewer.hasNext());
    viewer.close();
}
