// The appearance page without a window, over Alice's directory: the colours each well and the
// preview show before and after the conversation has colours of its own, which choices keep or
// reset those colours, the files an own picture leaves behind, the transparency the slider shows
// and stores, and what an own picture becomes on import.

#include <gtest/gtest.h>

#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>

#include "ZelvoChat/Account/ChatWallpaper.h"
#include "ZelvoChat/ChatAppearance/ConversationAppearanceModel.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DirectoryStart.h"
#include "support/EncodedImage.h"
#include "support/RelayInstallations.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

using namespace parlume;
using namespace parlume::testing;
using zelvo::ChatBubbleColors;
using zelvo::ChatPalettePreferences;
using zelvo::ChatWallpaper;
using zelvo::ConversationAppearanceModel;

namespace {

int rgb(const QColor& color)
{
    return int(color.rgb() & 0xFFFFFF);
}

class ConversationAppearanceModelTest : public RelayInstallationsTest {
protected:
    ConversationAppearanceModelTest()
    {
        relay.addDevice(a.configuration(relay.address()));
        alices = std::make_unique<TestInstallation>(a.identity, accountOf(a, relay.address(), {b.contact()}));
        (*alices)->appearances().setWallpaperFolder(alices->folder.filePath(QStringLiteral("Wallpapers")));
        page = std::make_unique<ConversationAppearanceModel>(
            *alices->directory, b.id,
            ConversationAppearanceModel::Services{.palette = [this] { return palette; },
                                                  .dark = [this] { return dark; }});
    }

    zelvo::ChatPresentation record() const { return (*alices)->presentations().presentation(b.id); }
    int tileOf(const QString& id) const
    {
        const auto& presets = ChatWallpaper::presets();
        for (std::size_t i = 0; i < presets.size(); ++i)
            if (presets[i].id == id) return int(i);
        ADD_FAILURE() << "no preset " << id.toStdString();
        return -1;
    }
    // An own picture of Alice's, imported as the page does it.
    QString imported(int width, int height)
    {
        const QString path = pictures.filePath(QStringLiteral("photo.png"));
        EXPECT_TRUE(photoLikeImage(width, height).save(path, "PNG"));
        runTask(page->importNow(QUrl::fromLocalFile(path)));
        EXPECT_EQ(page->error(), QString());
        return record().wallpaper.value_or(QString());
    }
    QString fileOf(const QString& name) const
    {
        return zelvo::customWallpaperPath((*alices)->appearances().wallpaperFolder(), name);
    }

    ChatPalettePreferences palette;
    bool dark = false;
    QTemporaryDir pictures;
    std::unique_ptr<TestInstallation> alices;
    std::unique_ptr<ConversationAppearanceModel> page;
};

TEST_F(ConversationAppearanceModelTest, ColoursOfTheWellsAndThePreview)
{
    // Nothing of the conversation's own: the application's palette, the default received fill.
    palette.ink = 0x000000;
    auto rows = page->colorRows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].title, QStringLiteral("Bulles envoyées"));
    EXPECT_EQ(rows[1].title, QStringLiteral("Bulles reçues"));
    EXPECT_EQ(rows[2].title, QStringLiteral("Texte des messages"));
    EXPECT_EQ(rows[2].resetLabel, QStringLiteral("Réinitialiser texte des messages"));
    EXPECT_EQ(rgb(rows[0].color), 0x007CE8);
    EXPECT_EQ(rgb(rows[1].color), 0x302638);
    EXPECT_EQ(rgb(rows[2].color), 0x000000);
    for (const auto& row : rows)
        EXPECT_FALSE(row.canReset) << row.title.toStdString();
    EXPECT_EQ(page->paletteText(), QStringLiteral("Utiliser les couleurs de l’app"));
    EXPECT_FALSE(page->canResetPalette());
    EXPECT_FALSE(page->canUseDefault());
    // The blue sent bubble (hue about 208) takes white text though the ink is black; the grey-violet
    // received one keeps the ink.
    EXPECT_EQ(rgb(page->outgoingText()), 0xFFFFFF);
    EXPECT_EQ(rgb(page->incomingText()), 0x000000);
    page->pickColor(0, QColor(0x80, 0x80, 0x80));
    EXPECT_EQ(rgb(page->outgoingFill()), 0x808080);
    EXPECT_EQ(rgb(page->outgoingText()), 0x000000);

    // One colour of its own: that row and the palette button can reset; resetting the row leaves
    // the conversation without colours of its own again.
    rows = page->colorRows();
    EXPECT_TRUE(rows[0].canReset);
    EXPECT_FALSE(rows[1].canReset);
    EXPECT_TRUE(page->canResetPalette());
    page->resetColor(0);
    EXPECT_FALSE(record().bubbleColors.has_value());
    EXPECT_FALSE(page->canResetPalette());

    // A preset with a palette: its received colour, not the default one, and its own button text.
    page->chooseTile(tileOf(QStringLiteral("nuit")));
    const ChatBubbleColors nuit = *ChatWallpaper::preset(QStringLiteral("nuit"), false)->colors;
    EXPECT_EQ(rgb(page->colorRows()[1].color), *nuit.incoming);
    EXPECT_EQ(rgb(page->incomingFill()), *nuit.incoming);
    EXPECT_EQ(page->paletteText(), QStringLiteral("Rétablir la palette du fond"));

    // A colour outside sRGB is stored clamped, halves rounded away from zero.
    const struct {
        QColor picked;
        int stored;
    } picks[] = {
        {QColor::fromRgbF(1.2f, -0.1f, 0.5f), 0xFF0080},
        {QColor(0x12, 0x34, 0x56), 0x123456},
    };
    for (const auto& [picked, stored] : picks) {
        page->pickColor(2, picked);
        EXPECT_EQ(record().bubbleColors->text, stored);
    }
    page->resetPalette();
    EXPECT_FALSE(record().bubbleColors.has_value());

    // A built-in photo: its thumbnail in the grid, its full picture behind the preview, its palette
    // on the sample bubbles.
    const int mountains = tileOf(QStringLiteral("mountains"));
    page->chooseTile(mountains);
    const zelvo::AppearanceTile tile = page->tiles()[mountains];
    EXPECT_EQ(tile.wallpaper.picture, QUrl(QStringLiteral("qrc:/zelvochat/wallpapers/ChatMountains-thumb.jpg")));
    EXPECT_TRUE(tile.selected);
    EXPECT_TRUE(tile.swatches);
    EXPECT_EQ(page->wallpaper().picture, QUrl(QStringLiteral("qrc:/zelvochat/wallpapers/ChatMountains.jpg")));
    EXPECT_EQ(rgb(page->incomingFill()), *ChatWallpaper::preset(QStringLiteral("mountains"), false)->colors->incoming);
    // A pattern draws its motif in its cell, a tile its whole picture, under a name readable over it.
    const zelvo::AppearanceTile night = page->tiles()[tileOf(QStringLiteral("nuit"))];
    EXPECT_TRUE(night.wallpaper.picture.isEmpty());
    EXPECT_FALSE(night.wallpaper.motif.isEmpty());
    EXPECT_EQ(night.ink, QColor(Qt::white));
    EXPECT_EQ(page->tiles()[tileOf(QStringLiteral("papier-creme"))].ink, QColor(Qt::black));
    const zelvo::AppearanceTile terrazzo = page->tiles()[tileOf(QStringLiteral("terrazzo"))];
    EXPECT_TRUE(terrazzo.wallpaper.tiled);
    EXPECT_NE(terrazzo.shade.alpha(), 0);
}

TEST_F(ConversationAppearanceModelTest, WhichChoicesKeepTheColoursAndWhichFilesGo)
{
    const int nuit = tileOf(QStringLiteral("nuit"));
    const int sable = tileOf(QStringLiteral("sable"));
    const ChatBubbleColors red{.outgoing = 0xFF0000};
    const auto withRed = [&] { (*alices)->presentations().setBubbleColors(red, b.id); };

    // The tile already set keeps the colours; another resets them.
    page->chooseTile(nuit);
    withRed();
    page->chooseTile(nuit);
    EXPECT_EQ(record().bubbleColors, red);
    EXPECT_TRUE(page->tiles()[nuit].selected);
    page->chooseTile(sable);
    EXPECT_FALSE(record().bubbleColors.has_value());
    EXPECT_FALSE(page->tiles()[nuit].selected);
    EXPECT_TRUE(page->tiles()[sable].selected);

    // An own picture and the default background never reset them; a replaced picture's file goes.
    withRed();
    const QString first = imported(40, 30);
    ASSERT_FALSE(ChatWallpaper::isPreset(first));
    EXPECT_EQ(record().bubbleColors, red);
    EXPECT_TRUE(QFile::exists(fileOf(first)));
    const QString second = imported(50, 30);
    EXPECT_NE(second, first);
    EXPECT_FALSE(QFile::exists(fileOf(first)));
    EXPECT_TRUE(QFile::exists(fileOf(second)));
    EXPECT_TRUE(page->canUseDefault());
    page->useDefault();
    EXPECT_FALSE(record().wallpaper.has_value());
    EXPECT_EQ(record().bubbleColors, red);
    EXPECT_FALSE(QFile::exists(fileOf(second)));
    EXPECT_FALSE(page->canUseDefault());
}

TEST_F(ConversationAppearanceModelTest, TheTransparencyTheSliderShowsAndStores)
{
    // No stored value: none over a drawn preset, a fifth or a quarter over a picture.
    page->chooseTile(tileOf(QStringLiteral("sable")));
    EXPECT_DOUBLE_EQ(page->transparency(), 0);
    EXPECT_EQ(page->transparencyText(), QStringLiteral("0\u00A0%"));
    imported(20, 20);
    EXPECT_DOUBLE_EQ(page->transparency(), 0.2);
    EXPECT_EQ(page->transparencyText(), QStringLiteral("20\u00A0%"));
    dark = true;
    EXPECT_DOUBLE_EQ(page->transparency(), 0.25);
    EXPECT_FALSE(page->canResetTransparency());

    const struct {
        double moved;
        double stored;
    } moves[] = {{0.33, 0.35}, {0.8, 0.5}, {-0.1, 0}, {0.05, 0.05}};
    for (const auto& [moved, stored] : moves) {
        SCOPED_TRACE(moved);
        page->setTransparency(moved);
        ASSERT_TRUE(record().wallpaperTransparency.has_value());
        EXPECT_NEAR(*record().wallpaperTransparency, stored, 1e-9);
        EXPECT_NEAR(page->transparency(), stored, 1e-9);
    }
    EXPECT_TRUE(page->canResetTransparency());
    page->resetTransparency();
    EXPECT_FALSE(record().wallpaperTransparency.has_value());
    EXPECT_DOUBLE_EQ(page->transparency(), 0.25);
}

TEST_F(ConversationAppearanceModelTest, AnOwnPictureIsStoredAsASmallJpeg)
{
    const struct {
        const char* name;
        QSize picture;
        QSize stored;
    } rows[] = {
        {"a large photo", {4000, 3000}, {1800, 1350}},
        {"one pixel too wide", {1801, 10}, {1800, 10}},
        {"small already", {640, 480}, {640, 480}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString name = imported(row.picture.width(), row.picture.height());
        ASSERT_TRUE(QUuid::fromString(name).isNull() == false) << name.toStdString();
        QFile file(fileOf(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        EXPECT_TRUE(zelvo::isAcceptableWallpaper(bytes));
        QImageReader reader(fileOf(name));
        EXPECT_EQ(reader.format(), QByteArray("jpeg"));
        EXPECT_EQ(reader.size(), row.stored);
    }

    // What is no picture changes nothing and says so; the next choice clears it.
    const QString before = record().wallpaper.value_or(QString());
    const QString text = pictures.filePath(QStringLiteral("notes.png"));
    QFile notes(text);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("pas une image");
    notes.close();
    runTask(page->importNow(QUrl::fromLocalFile(text)));
    EXPECT_EQ(page->error(), QStringLiteral("Cette image ne peut pas servir de fond d’écran."));
    EXPECT_FALSE(page->loading());
    EXPECT_EQ(record().wallpaper, before);
    EXPECT_TRUE(QFile::exists(fileOf(before)));
    page->chooseTile(0);
    EXPECT_EQ(page->error(), QString());
}

} // namespace
