// What the detail column draws for a presentation's wallpaper: a built-in wallpaper's gradient or
// photo, a custom picture only once its file is there, nothing for a name that matches neither; the
// transparency, which peers send, clamped.

#include "ZelvoChat/Transcript/WallpaperLayer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <limits>

#include "ZelvoChat/Account/ChatWallpaper.h"
#include "support/QtPrinters.h"

using zelvo::WallpaperLayer;

TEST(WallpaperLayerTest, PresetsCustomPicturesAndUnknownNames)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString kept = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString missing = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    QFile file(folder.filePath(kept + QStringLiteral(".jpg")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("jpeg");
    file.close();

    const WallpaperLayer night = WallpaperLayer::of(QStringLiteral("nuit"), std::nullopt, folder.path());
    EXPECT_TRUE(night.shown);
    EXPECT_EQ(night.top, QColor(QStringLiteral("#2B2F4A")));
    EXPECT_EQ(night.bottom, QColor(QStringLiteral("#151728")));
    EXPECT_TRUE(night.picture.isEmpty());

    // A built-in photo shows its shipped picture at once, through which the window shows by a fifth.
    const WallpaperLayer mountains = WallpaperLayer::of(QStringLiteral("mountains"), std::nullopt, folder.path());
    EXPECT_TRUE(mountains.shown);
    EXPECT_EQ(mountains.picture, QUrl(QStringLiteral("qrc:/zelvochat/wallpapers/ChatMountains.jpg")));
    EXPECT_TRUE(mountains.motif.isEmpty());
    EXPECT_DOUBLE_EQ(mountains.opacity, 0.8);

    const WallpaperLayer custom = WallpaperLayer::of(kept, std::nullopt, folder.path());
    EXPECT_TRUE(custom.shown);
    EXPECT_EQ(custom.picture.toLocalFile(), file.fileName());
    // Another picture under the same name is another address: a view drawing the first one
    // decodes the second.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("another jpeg");
    file.close();
    const WallpaperLayer replaced = WallpaperLayer::of(kept, std::nullopt, folder.path());
    EXPECT_EQ(replaced.picture.toLocalFile(), file.fileName());
    EXPECT_NE(replaced.picture, custom.picture);

    for (const std::optional<QString>& name :
         {std::optional<QString>(), std::optional(QString()), std::optional(missing),
          std::optional(QStringLiteral("../../etc/x")), std::optional(QStringLiteral("plus-au-catalogue"))})
        EXPECT_FALSE(WallpaperLayer::of(name, 0.2, folder.path()).shown) << name.value_or("none").toStdString();
}

// A patterned preset lays its drawn motif in repeat at its tile's size; a plain one, a picture and a
// pattern the application has no drawing of lay none.
TEST(WallpaperLayerTest, PatternedPresetsLayTheirMotif)
{
    struct Row {
        const char* wallpaper;
        const char* motif;
        int tile;
    };
    const Row rows[] = {
        {"lagon", "qrc:/zelvochat/wallpapers/bulles.svg", 80},
        {"nuit", "qrc:/zelvochat/wallpapers/etoiles.svg", 128},
        {"aurore", "qrc:/zelvochat/wallpapers/vagues.svg", 96},
        {"sable", "", 0},
        {"dub-nocturne", "", 0},
    };
    for (const Row& row : rows) {
        const WallpaperLayer layer = WallpaperLayer::of(QString::fromLatin1(row.wallpaper), std::nullopt, QString());
        EXPECT_EQ(layer.motif, QUrl(QString::fromLatin1(row.motif))) << row.wallpaper;
        EXPECT_EQ(layer.tile, row.tile) << row.wallpaper;
    }
    for (const char* pattern : {"uni", "", "../icons/pin", "plus-dessine"})
        EXPECT_TRUE(WallpaperLayer::motifOf(QString::fromLatin1(pattern)).isEmpty()) << pattern;
}

// A drawn preset is opaque unless told otherwise, a picture lets the window show through by a
// fifth in light mode and a quarter in dark mode; whatever is stored, at most half shows through.
TEST(WallpaperLayerTest, TheTransparencyHasItsDefaultAndIsClamped)
{
    const QString picture = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    struct Row {
        std::optional<QString> wallpaper;
        std::optional<double> transparency;
        bool dark;
        double transparent;
    };
    const Row rows[] = {
        {QStringLiteral("sable"), std::nullopt, false, 0},
        {QStringLiteral("sable"), std::nullopt, true, 0},
        {std::nullopt, std::nullopt, true, 0},
        {picture, std::nullopt, false, 0.2},
        {picture, std::nullopt, true, 0.25},
        {QStringLiteral("plus-au-catalogue"), std::nullopt, false, 0.2},
        {QStringLiteral("sable"), 0.25, false, 0.25},
        {QStringLiteral("sable"), 0.8, false, 0.5},
        {picture, 1.5, true, 0.5},
        {QStringLiteral("sable"), -0.1, false, 0},
        {picture, nan, false, 0},
        {QStringLiteral("sable"), infinity, false, 0.5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.wallpaper.value_or(QStringLiteral("none")).toStdString() + " " +
                     std::to_string(row.transparency.value_or(-99)) + (row.dark ? " dark" : " light"));
        EXPECT_DOUBLE_EQ(zelvo::effectiveWallpaperTransparency(row.transparency, row.wallpaper, row.dark),
                         row.transparent);
        if (row.wallpaper == QStringLiteral("sable"))
            EXPECT_DOUBLE_EQ(WallpaperLayer::of(row.wallpaper, row.transparency, {}, row.dark).opacity,
                             1 - row.transparent);
    }
}
