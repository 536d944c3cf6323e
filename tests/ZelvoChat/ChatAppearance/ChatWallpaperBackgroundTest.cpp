// The wallpaper's one picture: a preset's surface gradient under its ink seen through its motif in
// repeat at the motif's width in pixels, a tile in repeat at a third of its size, a photo cut to
// fill, nothing for a layer that draws nothing or a picture that does not read; and the item that
// shows it, which draws a picture written later under the same name.

#include "ZelvoChat/ChatAppearance/ChatWallpaperBackground.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QUuid>

#include "support/EncodedImage.h"
#include "support/QtPrinters.h"
#include "support/TaskRunner.h"

using parlume::testing::encodedImage;
using parlume::testing::processEventsUntil;
using zelvo::ChatWallpaperBackground;
using zelvo::WallpaperLayer;

namespace {

QRgb opaque(const QImage& image, int x, int y)
{
    return image.pixel(x, y) | 0xFF000000;
}

} // namespace

// How often a picture repeats itself across: every `period` pixels, and not at half of it.
::testing::AssertionResult repeatsEvery(const QImage& image, int period)
{
    int same = 0, sameAtHalf = 0, samples = 0;
    for (int y = 0; y < image.height(); y += 5)
        for (int x = 0; x + period < image.width(); x += 5) {
            ++samples;
            same += image.pixel(x, y) == image.pixel(x + period, y);
            sameAtHalf += image.pixel(x, y) == image.pixel(x + period / 2, y);
        }
    if (same != samples) return ::testing::AssertionFailure() << same << " of " << samples << " repeat";
    if (sameAtHalf == samples) return ::testing::AssertionFailure() << "it repeats at half the period too";
    return ::testing::AssertionSuccess();
}

TEST(ChatWallpaperBackgroundTest, PicturesOfPresetsAndPhotos)
{
    const WallpaperLayer night = WallpaperLayer::of(QStringLiteral("nuit"), std::nullopt, QString());
    ASSERT_EQ(night.surface.size(), 3);
    // Without ink, the surface alone: from its first colour in the top-left corner to its last in
    // the bottom-right one.
    WallpaperLayer bare = night;
    bare.intensity = 0;
    const QImage plain = ChatWallpaperBackground::render(bare, {256, 256}, 1);
    ASSERT_EQ(plain.size(), QSize(256, 256));
    EXPECT_EQ(opaque(plain, 0, 0), night.surface.front().rgb());
    EXPECT_EQ(opaque(plain, 255, 255), night.surface.back().rgb());
    EXPECT_NE(ChatWallpaperBackground::render(night, {256, 256}, 1), plain);

    // The ink shows only through the motif, at the preset's intensity: white ink over black lights
    // some pixels, each at most by the intensity; and the motif repeats every 128 points, at twice
    // the pixels a point every 256 pixels.
    WallpaperLayer inked = night;
    inked.surface = {Qt::black};
    inked.ink = {Qt::white};
    inked.intensity = 0.5;
    const QImage stars = ChatWallpaperBackground::render(inked, {512, 300}, 2);
    ASSERT_EQ(stars.size(), QSize(512, 300));
    int lit = 0, brightest = 0;
    for (int y = 0; y < stars.height(); ++y)
        for (int x = 0; x < stars.width(); ++x) {
            lit += qRed(stars.pixel(x, y)) > 0;
            brightest = std::max(brightest, qRed(stars.pixel(x, y)));
        }
    EXPECT_GT(lit, 0);
    EXPECT_LT(lit, stars.width() * stars.height() / 2);
    EXPECT_LE(brightest, 129);
    EXPECT_TRUE(repeatsEvery(stars, 256));

    // A tile repeats at a third of its pixel size in points.
    const WallpaperLayer terrazzo = WallpaperLayer::of(QStringLiteral("terrazzo"), std::nullopt, QString());
    const int tilePoints = QImageReader(terrazzo.picture.path().prepend(u':')).size().width() / 3;
    ASSERT_GT(tilePoints, 0);
    EXPECT_TRUE(repeatsEvery(ChatWallpaperBackground::render(terrazzo, {tilePoints * 3, 100}, 1), tilePoints));
    EXPECT_TRUE(repeatsEvery(ChatWallpaperBackground::render(terrazzo, {tilePoints * 5, 100}, 2), tilePoints * 2));

    // A patterned preset whose motif does not read draws nothing.
    WallpaperLayer lost = night;
    lost.motif = QUrl(QStringLiteral("qrc:/zelvochat/wallpapers/WallpaperPresets/perdu-motif.png"));
    EXPECT_TRUE(ChatWallpaperBackground::render(lost, {100, 100}, 1).isNull());

    // A photo fills the whole size, cut from its middle.
    const WallpaperLayer mountains = WallpaperLayer::of(QStringLiteral("mountains"), std::nullopt, QString());
    EXPECT_EQ(ChatWallpaperBackground::render(mountains, {300, 80}, 1).size(), QSize(300, 80));
    EXPECT_EQ(ChatWallpaperBackground::render(mountains, {90, 400}, 1).size(), QSize(90, 400));

    WallpaperLayer missing;
    missing.shown = true;
    missing.picture = QUrl::fromLocalFile(QStringLiteral("/nonexistent/picture.jpg"));
    EXPECT_TRUE(ChatWallpaperBackground::render(missing, {100, 100}, 1).isNull());
    EXPECT_TRUE(ChatWallpaperBackground::render(WallpaperLayer{}, {100, 100}, 1).isNull());
    EXPECT_TRUE(ChatWallpaperBackground::render(night, {0, 100}, 1).isNull());
}

// A picture received later under the same name is drawn: its layer has another address.
TEST(ChatWallpaperBackgroundTest, APictureWrittenAgainIsDrawnAgain)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // Each picture written with a time of its own, as a picture received later has: two writes in
    // one millisecond would otherwise give one address to two pictures of one size.
    const auto store = [&](QColor colour, qint64 seconds) {
        QFile file(folder.filePath(name + QStringLiteral(".jpg")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(encodedImage(64, 64, "JPEG", colour));
        ASSERT_TRUE(file.flush());
        ASSERT_TRUE(file.setFileTime(QDateTime::fromSecsSinceEpoch(seconds), QFileDevice::FileModificationTime));
    };
    QQuickWindow window;
    window.resize(64, 64);
    ChatWallpaperBackground item(window.contentItem());
    item.setSize({64, 64});
    const auto drawnRed = [&] {
        return item.property("drawn").toBool() ? qRed(window.grabWindow().pixel(32, 32)) : -1;
    };
    store(Qt::red, 1'700'000'000);
    item.setWallpaper(WallpaperLayer::of(name, std::nullopt, folder.path()));
    window.show();
    ASSERT_TRUE(processEventsUntil([&] { return drawnRed() > 200; }));
    store(Qt::blue, 1'700'000'060);
    const WallpaperLayer again = WallpaperLayer::of(name, std::nullopt, folder.path());
    ASSERT_NE(again.picture, item.wallpaper().picture);
    item.setWallpaper(again);
    // Nothing, or the blue picture if it was made at once: never the red one in its place.
    EXPECT_LT(drawnRed(), 60);
    EXPECT_TRUE(processEventsUntil([&] { return drawnRed() >= 0 && drawnRed() < 60; }));

    // Sizes passed through while a picture is made are skipped; the last one is drawn.
    window.resize(120, 120);
    for (const int side : {70, 80, 90, 100})
        item.setSize({double(side), double(side)});
    const QSize last = (QSizeF(100, 100) * window.effectiveDevicePixelRatio()).toSize();
    EXPECT_TRUE(processEventsUntil([&] { return item.property("drawnSize").toSize() == last; }));

    // A layer that draws nothing leaves nothing drawn.
    item.setWallpaper(WallpaperLayer{});
    EXPECT_FALSE(item.property("drawn").toBool());
}
