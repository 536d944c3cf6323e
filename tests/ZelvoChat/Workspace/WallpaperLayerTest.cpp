// What the detail column draws for a presentation's wallpaper: a preset's pattern, tile or
// photo, a custom picture only once its file is there, nothing for a name that matches none; the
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
    EXPECT_EQ(night.surface, (QList<QColor>{QColor(QStringLiteral("#2B2F4A")), QColor(QStringLiteral("#1E2138")),
                                            QColor(QStringLiteral("#151728"))}));
    EXPECT_EQ(night.ink.size(), 2);
    EXPECT_GT(night.intensity, 0);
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

    // No choice is the colour scheme's own preset, opaque as every pattern is unless told.
    for (const bool dark : {false, true}) {
        for (const std::optional<QString>& name : {std::optional<QString>(), std::optional(QString())}) {
            const WallpaperLayer fallback = WallpaperLayer::of(name, std::nullopt, folder.path(), dark);
            EXPECT_EQ(fallback,
                      WallpaperLayer::ofPreset(dark ? QStringLiteral("dub-nocturne") : QStringLiteral("papier-creme")));
            EXPECT_TRUE(fallback.shown);
            EXPECT_DOUBLE_EQ(WallpaperLayer::of(name, 0.4, folder.path(), dark).opacity, 0.6);
        }
    }
    for (const std::optional<QString>& name : {std::optional(missing), std::optional(QStringLiteral("../../etc/x")),
                                               std::optional(QStringLiteral("plus-au-catalogue"))})
        EXPECT_FALSE(WallpaperLayer::of(name, 0.2, folder.path()).shown) << name.value_or("none").toStdString();
}

// Every preset id shipped before keeps a look, so that a stored choice still draws: a patterned
// preset lays its own motif in repeat at its tile's width, a tiled one repeats its picture, and a
// built-in photo shows its picture; none of them both.
TEST(WallpaperLayerTest, EachPresetDrawsItsPatternTileOrPhoto)
{
    struct Row {
        const char* wallpaper;
        const char* motif;
        int width;
        const char* picture;
        bool tiled;
    };
    const Row rows[] = {
        {"lagon", "qrc:/zelvochat/wallpapers/WallpaperPresets/lagon-motif.png", 80, "", false},
        {"nuit", "qrc:/zelvochat/wallpapers/WallpaperPresets/nuit-motif.png", 128, "", false},
        {"aurore", "qrc:/zelvochat/wallpapers/WallpaperPresets/aurore-motif.png", 96, "", false},
        {"foret", "qrc:/zelvochat/wallpapers/WallpaperPresets/foret-motif.png", 112, "", false},
        {"sable", "qrc:/zelvochat/wallpapers/WallpaperPresets/sable-motif.png", 64, "", false},
        {"dub-nocturne", "qrc:/zelvochat/wallpapers/WallpaperPresets/dub-nocturne-motif.png", 64, "", false},
        {"papier-creme", "qrc:/zelvochat/wallpapers/WallpaperPresets/papier-creme-motif.png", 64, "", false},
        {"terrazzo", "", 0, "qrc:/zelvochat/wallpapers/WallpaperPresets/terrazzo.jpg", true},
        {"coast", "", 0, "qrc:/zelvochat/wallpapers/ChatCoast.jpg", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.wallpaper);
        const WallpaperLayer layer = WallpaperLayer::of(QString::fromLatin1(row.wallpaper), std::nullopt, QString());
        EXPECT_TRUE(layer.shown);
        EXPECT_EQ(layer.motif, QUrl(QString::fromLatin1(row.motif)));
        EXPECT_EQ(layer.motifWidth, row.width);
        EXPECT_EQ(layer.picture, QUrl(QString::fromLatin1(row.picture)));
        EXPECT_EQ(layer.tiled, row.tiled);
        if (row.width) EXPECT_FALSE(layer.surface.isEmpty() || layer.ink.isEmpty());
    }
    // The grid takes a photo's thumbnail, and a tile whole.
    EXPECT_EQ(WallpaperLayer::ofPreset(QStringLiteral("coast"), true).picture,
              QUrl(QStringLiteral("qrc:/zelvochat/wallpapers/ChatCoast-thumb.jpg")));
    EXPECT_EQ(WallpaperLayer::ofPreset(QStringLiteral("terrazzo"), true).picture,
              QUrl(QStringLiteral("qrc:/zelvochat/wallpapers/WallpaperPresets/terrazzo.jpg")));
    EXPECT_FALSE(WallpaperLayer::ofPreset(QStringLiteral("plus-au-catalogue")).shown);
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
        // A tile is no pattern: it lets the window show through as a photo does.
        {QStringLiteral("terrazzo"), std::nullopt, false, 0.2},
        {QStringLiteral("terrazzo"), std::nullopt, true, 0.25},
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
