// A direct conversation's appearance between two profiles of the application on the relay program,
// through Alice's window: a patterned preset, red sent bubbles on Bob's own messages, a built-in
// photo and a large photo of her own each show behind Bob's transcript; her own photo reaches him
// as a JPEG of at most 1800 pixels, and her next preset takes it off both computers.

#include "ZelvoChat/EndToEnd/TwoProfiles.h"

#include <QImage>
#include <QImageReader>
#include <QPainter>

using namespace parlume::testing;
using namespace parlume::testing::endtoend;

namespace {

using ConversationAppearanceStoryTest = TwoProfiles;

TEST_F(ConversationAppearanceStoryTest, AlicesChoicesShowBehindBobsTranscript)
{
    Application alice(QStringLiteral("aliceappearance"), address(), folder.path());
    Application bob(QStringLiteral("bobappearance"), address(), folder.path());
    startBoth(alice, QStringLiteral("alice_appearance"), bob, QStringLiteral("bob_appearance"));
    if (HasFatalFailure()) return;
    befriend(alice, bob, QStringLiteral("bob_appearance"));
    if (HasFatalFailure()) return;
    openConversation(alice);
    openConversation(bob);

    // « Couleurs et fond d’écran » from the conversation's settings, then « Lagon »: a window tall
    // enough for the whole page, its grid of three rows included.
    alice.set("workspaceWindow", "height", 1400);
    alice.click({QStringLiteral("conversationAvatar")});
    alice.click({QStringLiteral("appearanceRow")});
    alice.click({QStringLiteral("appearanceTile"), QStringLiteral("Lagon")});
    // What each one's wallpaper draws: the motif or the photo its picture was made from.
    const Application::Item wallpaper{QStringLiteral("wallpaper")};
    const auto source = [](Application& application, const Application::Item& item) {
        return application.read(item, "source").toString();
    };
    EXPECT_TRUE(bob.until([&] {
        return source(bob, wallpaper) == QStringLiteral("qrc:/zelvochat/wallpapers/WallpaperPresets/lagon-motif.png");
    })) << source(bob, wallpaper).toStdString();

    // Red sent bubbles from the first colour well: Bob's own messages take them.
    alice.click({QStringLiteral("colorWell")});
    alice.act({QStringLiteral("appearanceBack")}, {{QStringLiteral("colour"), QStringLiteral("#FF0000")}});
    bob.type({QStringLiteral("composer")}, QStringLiteral("Joli fond"));
    bob.press({QStringLiteral("composer")}, QStringLiteral("Return"));
    const auto fill = [&] {
        return bob.read({QStringLiteral("bubbleFill")}, "look").toObject().value(QStringLiteral("fill")).toString();
    };
    EXPECT_TRUE(bob.until([&] { return fill() == QStringLiteral("#ff0000"); })) << fill().toStdString();

    // A built-in photo: Bob's copy draws its own picture of it.
    alice.click({QStringLiteral("appearanceTile"), QStringLiteral("Montagnes brumeuses")});
    EXPECT_TRUE(bob.until([&] {
        return source(bob, wallpaper) == QStringLiteral("qrc:/zelvochat/wallpapers/ChatMountains.jpg");
    })) << source(bob, wallpaper).toStdString();

    // A 4000 × 3000 photo of her own, from the file chooser: Bob keeps a JPEG of at most 1800
    // pixels and draws it.
    QImage photo(4000, 3000, QImage::Format_RGB32);
    {
        QPainter painter(&photo);
        QLinearGradient sky(0, 0, 4000, 3000);
        sky.setColorAt(0, QColor(30, 90, 160));
        sky.setColorAt(1, QColor(240, 200, 120));
        painter.fillRect(photo.rect(), sky);
    }
    const QString chosen = folder.filePath(QStringLiteral("vacances.png"));
    ASSERT_TRUE(photo.save(chosen, "PNG"));
    alice.click({QStringLiteral("chooseImageButton")});
    alice.act({QStringLiteral("appearanceBack")}, {{QStringLiteral("choose"), QUrl::fromLocalFile(chosen).toString()}});
    QString bobsFile;
    ASSERT_TRUE(bob.until([&] {
        const QUrl url(source(bob, wallpaper));
        bobsFile = url.toLocalFile();
        return url.isLocalFile() && QFile::exists(bobsFile);
    })) << source(bob, wallpaper).toStdString();
    QImageReader received(bobsFile);
    EXPECT_EQ(received.format(), QByteArray("jpeg"));
    EXPECT_EQ(received.size(), QSize(1800, 1350));
    const QString alicesFile = QUrl(source(alice, {QStringLiteral("previewWallpaper")})).toLocalFile();
    EXPECT_TRUE(QFile::exists(alicesFile)) << alicesFile.toStdString();

    // Her next preset: the photo leaves both computers.
    alice.click({QStringLiteral("appearanceTile"), QStringLiteral("Lagon")});
    EXPECT_TRUE(bob.until([&] { return !QFile::exists(bobsFile); }));
    EXPECT_TRUE(alice.until([&] { return !QFile::exists(alicesFile); }));
    EXPECT_TRUE(bob.until([&] {
        return source(bob, wallpaper) == QStringLiteral("qrc:/zelvochat/wallpapers/WallpaperPresets/lagon-motif.png");
    }));
    EXPECT_EQ(alice.read({QStringLiteral("appearanceError")}, "text").toString(), QString());
    EXPECT_TRUE(alice.running() && bob.running());
}

} // namespace
