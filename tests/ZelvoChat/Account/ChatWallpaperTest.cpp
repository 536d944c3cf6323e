// The wallpaper catalogue as the application ships it (the catalogue files' presets, then the three
// built-in photos with their palettes) and the rules every stored picture meets: a JPEG of at most
// 780,000 bytes and 1800 pixels a side under a UUID name, written only when it changes.

#include "ZelvoChat/Account/ChatWallpaper.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUuid>

#include "ParlumeCore/Errors/MessagingError.h"
#include "support/EncodedImage.h"
#include "support/QtPrinters.h"

using parlume::MessagingError;
using parlume::testing::encodedImage;
using zelvo::ChatWallpaper;

namespace {

QStringList idsOf(const std::vector<ChatWallpaper>& presets)
{
    QStringList ids;
    for (const ChatWallpaper& preset : presets)
        ids.append(preset.id);
    return ids;
}

void write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

TEST(ChatWallpaperTest, TheCatalogueFilesComeBeforeTheBuiltInPhotos)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString root = folder.path();
    const QString palettes = folder.filePath(QStringLiteral("ConversationPalettes.json"));
    const QStringList photos{QStringLiteral("mountains"), QStringLiteral("coast"), QStringLiteral("foliage")};

    // No catalogue and no palettes: the three photos alone, in their order, without colours.
    const auto bare = ChatWallpaper::readCatalogue(root, palettes);
    EXPECT_EQ(idsOf(bare), photos);
    EXPECT_EQ(bare[0].name, QStringLiteral("Montagnes brumeuses"));
    EXPECT_EQ(bare[1].name, QStringLiteral("Côte volcanique"));
    EXPECT_EQ(bare[2].name, QStringLiteral("Feuillage tropical"));
    EXPECT_FALSE(bare[0].colors.has_value());

    // The two files in order, an id in both listed twice; a palette with only "text".
    write(root + QStringLiteral("/WallpaperPresets/catalog.json"),
          R"([{"id": "lagon", "name": "Lagon"}, {"id": "sable", "name": "Sable"}])");
    write(root + QStringLiteral("/WallpaperPresets/KOR/catalog.json"),
          R"([{"id": "hanok", "name": "Hanok"}, {"id": "lagon", "name": "Lagon bis"}])");
    write(palettes, R"({"coast": {"text": 16777215}, "foliage": "vert"})");
    const auto both = ChatWallpaper::readCatalogue(root, palettes);
    EXPECT_EQ(idsOf(both), (QStringList{QStringLiteral("lagon"), QStringLiteral("sable"), QStringLiteral("hanok"),
                                        QStringLiteral("lagon")} +
                            photos));
    EXPECT_EQ(both[3].name, QStringLiteral("Lagon bis"));
    ASSERT_TRUE(both[5].colors.has_value());
    EXPECT_EQ(*both[5].colors, (zelvo::ChatBubbleColors{.text = 0xFFFFFF}));
    EXPECT_FALSE(both[6].colors.has_value());

    // A file that is no list counts as empty and takes nothing else with it.
    write(root + QStringLiteral("/WallpaperPresets/catalog.json"), "{");
    EXPECT_EQ(idsOf(ChatWallpaper::readCatalogue(root, palettes)),
              (QStringList{QStringLiteral("hanok"), QStringLiteral("lagon")} + photos));
}

// An entry's fields as the catalogue gives them; an entry that does not read is left out alone, its
// neighbours kept (emptying the whole file would take their looks from the conversations that
// chose them).
TEST(ChatWallpaperTest, EntriesReadAsTheirRecordsAndABadOneGoesAlone)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    write(folder.filePath(QStringLiteral("WallpaperPresets/catalog.json")), R"([
        {"id": "lagon", "name": "Lagon", "colors": {"outgoing": 255, "incoming": null},
         "pattern": {"width": 80, "height": 60, "surface": ["#B8E6E1", "#5FB3C9"], "ink": ["#FFFFFF"],
                     "intensity": 0.5}, "extra": "ignored"},
        {"id": "sans-nom"},
        {"id": "court", "name": "Court", "pattern": {"width": 80, "height": 80, "surface": [], "ink": []}},
        {"id": "ancien", "name": "Ancien", "colors": ["#FFD8C2", "#F7A8B8"], "pattern": "vagues"},
        {"id": "oui", "name": "Oui", "tile": "oui"},
        {"id": "terrazzo", "name": "Terrazzo", "tile": true},
        {"id": "photo", "name": "Photo", "tile": null}
    ])");
    const auto presets = ChatWallpaper::readCatalogue(folder.path(), folder.filePath(QStringLiteral("none.json")));
    EXPECT_EQ(idsOf(presets),
              (QStringList{QStringLiteral("lagon"), QStringLiteral("terrazzo"), QStringLiteral("photo"),
                           QStringLiteral("mountains"), QStringLiteral("coast"), QStringLiteral("foliage")}));
    ASSERT_EQ(presets.size(), 6u);
    EXPECT_EQ(presets[0].colors, (zelvo::ChatBubbleColors{.outgoing = 0x0000FF}));
    EXPECT_EQ(presets[0].pattern,
              (ChatWallpaper::Pattern{.width = 80,
                                      .height = 60,
                                      .surface = {QStringLiteral("#B8E6E1"), QStringLiteral("#5FB3C9")},
                                      .ink = {QStringLiteral("#FFFFFF")},
                                      .intensity = 0.5}));
    EXPECT_FALSE(presets[0].tile);
    EXPECT_TRUE(presets[1].tile);
    EXPECT_FALSE(presets[1].pattern.has_value());
    EXPECT_FALSE(presets[2].tile);
}

// A colour text is a number sign and six hexadecimal digits; anything else reads as no colour
// rather than as another one.
TEST(ChatWallpaperTest, ColourTextsReadOnlyInTheirOneForm)
{
    const struct {
        const char* text;
        std::optional<int> colour;
    } rows[] = {
        {"#1A2B3C", 0x1A2B3C},       {"#1a2b3c", 0x1A2B3C},    {"#000000", 0x000000},     {"1A2B3C", std::nullopt},
        {"x1A2B3C", std::nullopt},   {"#", std::nullopt},      {"", std::nullopt},        {"#GG0000", std::nullopt},
        {"#FF000080", std::nullopt}, {"#12345", std::nullopt}, {"#+12345", std::nullopt}, {"# 12345", std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ChatWallpaper::colourOf(QString::fromLatin1(row.text)), row.colour) << row.text;
    EXPECT_EQ(ChatWallpaper::coloursOf({QStringLiteral("#GG0000"), QStringLiteral("#FFFFFF"), QStringLiteral("1A2B3C"),
                                        QStringLiteral("#010203")}),
              (QList<int>{0xFFFFFF, 0x010203}));
}

// The shipped catalogue: the schemes' defaults, and each built-in photo with its picture, its grid
// thumbnail and its palette; any other id has no built-in picture.
TEST(ChatWallpaperTest, TheShippedPhotosHaveTheirPicturesAndPalettes)
{
    EXPECT_NE(ChatWallpaper::preset(std::nullopt, true), nullptr);
    EXPECT_NE(ChatWallpaper::preset(std::nullopt, false), nullptr);
    for (const char* id : {"mountains", "coast", "foliage"}) {
        SCOPED_TRACE(id);
        const ChatWallpaper* preset = ChatWallpaper::preset(QString::fromLatin1(id), false);
        ASSERT_NE(preset, nullptr);
        ASSERT_TRUE(preset->colors.has_value());
        EXPECT_TRUE(preset->colors->outgoing && preset->colors->incoming && preset->colors->text);
        const auto picture = ChatWallpaper::presetAssetImage(preset->id);
        const auto thumbnail = ChatWallpaper::presetAssetImage(preset->id, true);
        ASSERT_TRUE(picture && thumbnail);
        const QSize full = QImageReader(*picture).size();
        const QSize small = QImageReader(*thumbnail).size();
        EXPECT_GE(std::max(full.width(), full.height()), 1200);
        EXPECT_EQ(std::max(small.width(), small.height()), 240);
        // A photo lets the window show through by its default, as a picture of the user's does.
        EXPECT_DOUBLE_EQ(zelvo::effectiveWallpaperTransparency(std::nullopt, preset->id, true), 0.25);
    }
    for (const char* id : {"lagon", "dub-nocturne", "ChatMountains", ""})
        EXPECT_FALSE(ChatWallpaper::presetAssetImage(QString::fromLatin1(id)).has_value()) << id;
}

TEST(ChatWallpaperTest, StoredPicturesAreSmallJpegsUnderAUuidName)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString upper = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QByteArray small = encodedImage(40, 30, "JPEG");
    struct Case {
        const char* what;
        QByteArray picture;
        QString name;
    };
    const Case refused[] = {
        {"empty", QByteArray(), upper},
        {"a PNG", encodedImage(40, 30, "PNG"), upper},
        {"one pixel too wide", encodedImage(1801, 10, "JPEG"), upper},
        {"not a UUID", small, QStringLiteral("mountains")},
        {"a UUID in braces", small, QUuid::createUuid().toString()},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(zelvo::storeCustomWallpaper(folder.path(), c.picture, c.name), MessagingError);
    }
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
    EXPECT_THROW(zelvo::customWallpaperPath(folder.path(), QStringLiteral("mountains")), MessagingError);

    // A lower-case name is a name too, and its file keeps the lower case.
    const QString lower = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    zelvo::storeCustomWallpaper(folder.path(), small, lower);
    EXPECT_TRUE(QFile::exists(folder.filePath(lower + QStringLiteral(".jpg"))));

    // The same bytes again write nothing: the file keeps the time it was given.
    const QString path = zelvo::customWallpaperPath(folder.path(), upper);
    zelvo::storeCustomWallpaper(folder.path(), small, upper);
    const QDateTime old = QDateTime::fromSecsSinceEpoch(1'000'000'000);
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(old, QFileDevice::FileModificationTime));
    }
    zelvo::storeCustomWallpaper(folder.path(), small, upper);
    EXPECT_EQ(QFileInfo(path).lastModified(), old);
}

// What storing refuses, importing makes fit: a PNG becomes a JPEG, a side of 1801 pixels comes
// down to 1800. A picture that no quality brings under 780,000 bytes is refused and nothing written.
TEST(ChatWallpaperTest, AnImportMakesThePictureFitOrWritesNothing)
{
    QTemporaryDir folder;
    QTemporaryDir pictures;
    ASSERT_TRUE(folder.isValid() && pictures.isValid());
    struct Case {
        const char* file;
        QByteArray picture;
        QSize stored;
    };
    const Case cases[] = {
        {"carte.png", encodedImage(40, 30, "PNG"), {40, 30}},
        {"bande.jpg", encodedImage(1801, 10, "JPEG"), {1800, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString source = pictures.filePath(QString::fromLatin1(c.file));
        write(source, c.picture);
        const QString name = zelvo::importWallpaperImage(folder.path(), source);
        QFile stored(zelvo::customWallpaperPath(folder.path(), name));
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
        EXPECT_TRUE(zelvo::isAcceptableWallpaper(stored.readAll()));
        EXPECT_EQ(QImageReader(stored.fileName()).size(), c.stored);
    }

    // Noise in every pixel: even at the lowest quality an 1800-pixel square stays too large.
    QImage noise(1800, 1800, QImage::Format_RGB32);
    QRandomGenerator random(121);
    for (int y = 0; y < noise.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x)
            line[x] = random.generate() | 0xFF000000;
    }
    const QString loud = pictures.filePath(QStringLiteral("bruit.png"));
    write(loud, encodedImage(noise, "PNG"));
    const int before = int(QDir(folder.path()).entryList(QDir::Files).size());
    EXPECT_THROW(zelvo::importWallpaperImage(folder.path(), loud), MessagingError);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), before);
}
