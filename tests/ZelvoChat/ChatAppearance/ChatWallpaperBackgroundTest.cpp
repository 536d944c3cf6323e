// The wallpaper's one picture: a preset's gradient under its motif in repeat at the tile's size in
// pixels, a photo cut to fill, nothing for a layer that draws nothing or a picture that does not
// read; and the item that shows it, which draws a picture written later under the same name.

#include "ZelvoChat/ChatAppearance/ChatWallpaperBackground.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QImage>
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

TEST(ChatWallpaperBackgroundTest, PicturesOfPresetsAndPhotos)
{
    const WallpaperLayer night = WallpaperLayer::of(QStringLiteral("nuit"), std::nullopt, QString());
    WallpaperLayer bare = night;
    bare.motif.clear();
    const QImage plain = ChatWallpaperBackground::render(bare, {256, 256}, 1);
    ASSERT_EQ(plain.size(), QSize(256, 256));
    EXPECT_EQ(opaque(plain, 10, 0), night.top.rgb());
    // The stars repeat every 128 points: at twice the pixels a point, every 256 pixels.
    const QImage stars = ChatWallpaperBackground::render(night, {512, 512}, 2);
    ASSERT_EQ(stars.size(), QSize(512, 512));
    const QImage starsAlone = ChatWallpaperBackground::render(night, {256, 256}, 1);
    EXPECT_NE(starsAlone, plain);
    // Across a row the gradient stays: the picture repeats itself 256 pixels on, not 128.
    int sameAtTile = 0, sameAtHalf = 0, samples = 0;
    for (int y = 0; y < 512; y += 5)
        for (int x = 0; x < 256; x += 5) {
            ++samples;
            sameAtTile += stars.pixel(x, y) == stars.pixel(x + 256, y);
            sameAtHalf += stars.pixel(x, y) == stars.pixel(x + 128, y);
        }
    EXPECT_EQ(sameAtTile, samples);
    EXPECT_LT(sameAtHalf, samples);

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
