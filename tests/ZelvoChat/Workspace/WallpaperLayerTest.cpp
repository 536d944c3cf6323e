// What the detail column draws for a presentation's wallpaper: a built-in wallpaper's gradient, a
// custom picture only once its file is there, nothing for a name that matches neither; the
// transparency, which peers send, clamped.

#include "ZelvoChat/Transcript/WallpaperLayer.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <limits>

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

    const WallpaperLayer custom = WallpaperLayer::of(kept, std::nullopt, folder.path());
    EXPECT_TRUE(custom.shown);
    EXPECT_EQ(custom.picture, QUrl::fromLocalFile(file.fileName()));

    for (const std::optional<QString>& name :
         {std::optional<QString>(), std::optional(QString()), std::optional(missing),
          std::optional(QStringLiteral("../../etc/x")), std::optional(QStringLiteral("plus-au-catalogue"))})
        EXPECT_FALSE(WallpaperLayer::of(name, 0.2, folder.path()).shown) << name.value_or("none").toStdString();
}

TEST(WallpaperLayerTest, TheTransparencyIsClamped)
{
    const std::vector<std::pair<std::optional<double>, double>> cases{
        {std::nullopt, 1},
        {0.25, 0.75},
        {1, 0},
        {1.5, 0},
        {-0.5, 1},
        {std::numeric_limits<double>::quiet_NaN(), 1},
        {std::numeric_limits<double>::infinity(), 1},
    };
    for (const auto& [transparency, opacity] : cases)
        EXPECT_DOUBLE_EQ(WallpaperLayer::of(QStringLiteral("sable"), transparency, {}).opacity, opacity)
            << transparency.value_or(-99);
}
