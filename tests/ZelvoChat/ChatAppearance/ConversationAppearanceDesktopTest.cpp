// « Couleurs et fond d’écran » in the running application, Alice and Bob friends on the relay and
// each with the other's conversation open: what Alice chooses on the page (a preset, a sent-bubble
// colour, a picture of her own) reaches Bob's record and is drawn behind his transcript; her own
// picture travels as a JPEG of at most 1800 pixels, and her next preset removes it on both sides.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include "ZelvoChat/Account/ChatWallpaper.h"
#include "ZelvoChat/Workspace/DesktopWorkspaceModel.h"
#include "ZelvoChat/Workspace/WorkspaceModel.h"
#include "support/DesktopProfile.h"
#include "support/EncodedImage.h"
#include "support/QtWarnings.h"
#include "support/QuickItems.h"
#include "support/WindowScreenshot.h"

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;

namespace {

class ConversationAppearanceDesktopTest : public ::testing::Test {
protected:
    ConversationAppearanceDesktopTest()
    {
        enrolAsFriends(relay, relay.address(), a, b);
        // Bob first: the desktop's file chooser is the last profile's, Alice's.
        bobs = start(b, a, QStringLiteral("bob"));
        alices = start(a, b, QStringLiteral("alice"));
    }

    std::unique_ptr<DesktopProfile> start(const TestDevice& device, const TestDevice& contact, const QString& name)
    {
        auto profile =
            std::make_unique<DesktopProfile>(device, accountOf(device, relay.address(), {contact.contact()}), clock,
                                             QDateTime::fromSecsSinceEpoch(relay.now(), Qt::UTC), [] { return true; });
        // Each profile keeps its pictures apart, as two computers do.
        profile->directory().appearances().setWallpaperFolder(folders.filePath(name));
        return profile;
    }

    // The profile's window shown with its one conversation open.
    static ::testing::AssertionResult openConversation(DesktopProfile& profile)
    {
        QQuickWindow& window = profile.window();
        // Tall enough for the whole appearance page, its grid of presets last.
        window.resize(1000, 1300);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) return ::testing::AssertionFailure() << "never exposed";
        if (!processEventsUntil([&] { return profile.directory().context().relayEvents().connected(); }))
            return ::testing::AssertionFailure() << "no event stream";
        clickCentre(window, listRow(namedItem(window, "conversationList"), 0));
        if (!processEventsUntil([&] { return profile.app().directPane()->isOpen(); }))
            return ::testing::AssertionFailure() << "the conversation never opened";
        return ::testing::AssertionSuccess();
    }

    QQuickWindow& window() const { return alices->window(); }
    zelvo::DesktopWorkspaceModel& layout(DesktopProfile& profile) const { return *profile.app().workspace()->layout(); }

    bool clickDrawn(const QString& name, const QString& text = {})
    {
        QQuickItem* item = nullptr;
        const bool drawn = processEventsUntil([&] {
            for (QQuickItem* candidate : drawnNamed(window(), name))
                if (text.isEmpty() || candidate->property("text").toString() == text) item = candidate;
            return item != nullptr && item->isEnabled();
        });
        if (drawn) clickCentre(window(), item);
        return drawn;
    }
    QString text(const char* name) const
    {
        QQuickItem* item = drawnOne(window(), QString::fromLatin1(name));
        return item ? item->property("text").toString() : QStringLiteral("<not drawn>");
    }

    // Lets Alice's pause before sharing run out until `done` holds. Far less time passes than the
    // watcher's fallback of 90 s: Bob hears of the change from the relay's announcement alone.
    bool shareUntil(const std::function<bool()>& done)
    {
        int pauses = 0;
        return processEventsUntil([&] {
            if (alices->directory().appearances().syncingAppearance(b.id) && pauses < 60) {
                clock.advance(280ms);
                ++pauses;
            }
            return done();
        });
    }
    zelvo::ChatPresentation bobsRecord() const { return bobs->directory().presentations().presentation(a.id); }

    const TestDevice a = alice();
    const TestDevice b = bob();
    QTemporaryDir folders;
    TestRelay relay;
    ManualClock clock;
    std::unique_ptr<DesktopProfile> bobs;
    std::unique_ptr<DesktopProfile> alices;
};

TEST_F(ConversationAppearanceDesktopTest, WhatAliceChoosesIsDrawnBehindBobsTranscript)
{
    QtWarnings warnings;
    ASSERT_TRUE(openConversation(*bobs));
    ASSERT_TRUE(openConversation(*alices));
    clickCentre(window(), namedItem(window(), "conversationAvatar"));
    ASSERT_TRUE(processEventsUntil([&] { return layout(*alices).showsDirectSettings(); }));
    ASSERT_TRUE(clickDrawn(QStringLiteral("appearanceRow")));
    ASSERT_TRUE(processEventsUntil([&] { return drawnOne(window(), QStringLiteral("appearanceBack")) != nullptr; }));

    // Nothing chosen yet: the application's colours, nothing to reset, no default to go back to.
    EXPECT_EQ(text("paletteButton"), QStringLiteral("Utiliser les couleurs de l’app"));
    EXPECT_FALSE(drawnOne(window(), QStringLiteral("paletteButton"))->isEnabled());
    EXPECT_FALSE(drawnOne(window(), QStringLiteral("defaultWallpaperButton"))->isEnabled());
    EXPECT_EQ(drawnNamed(window(), QStringLiteral("appearanceTile")).size(), zelvo::ChatWallpaper::presets().size());
    // Every cell draws its preset: its pattern, its tile or its photo.
    const auto cells = drawnNamed(window(), QStringLiteral("tileWallpaper"));
    EXPECT_EQ(cells.size(), zelvo::ChatWallpaper::presets().size());
    EXPECT_TRUE(processEventsUntil([&] {
        return std::all_of(cells.begin(), cells.end(),
                           [](QQuickItem* cell) { return cell->property("drawn").toBool(); });
    }));

    // A preset with a palette of its own, then red sent bubbles from the colour well.
    ASSERT_TRUE(clickDrawn(QStringLiteral("appearanceTile"), QStringLiteral("Nuit")));
    ASSERT_TRUE(processEventsUntil([&] { return drawnOne(window(), QStringLiteral("tileSelected")) != nullptr; }));
    EXPECT_EQ(text("paletteButton"), QStringLiteral("Rétablir la palette du fond"));
    ASSERT_TRUE(clickDrawn(QStringLiteral("colorWell")));
    QObject* dialog = window().findChild<QObject*>(QStringLiteral("appearanceColorDialog"));
    ASSERT_NE(dialog, nullptr);
    dialog->setProperty("row", 0);
    dialog->setProperty("selectedColor", QColor(0xFF, 0x00, 0x00));
    QMetaObject::invokeMethod(dialog, "accept");
    ASSERT_TRUE(processEventsUntil([&] {
        const auto own = alices->directory().presentations().presentation(b.id).bubbleColors;
        return own && own->outgoing == 0xFF0000;
    }));
    EXPECT_TRUE(drawnOne(window(), QStringLiteral("paletteButton"))->isEnabled());
    saveWindowScreenshot(window(), QStringLiteral("conversation-appearance.png"));

    // Bob's record takes both, and his detail column draws the preset behind the transcript.
    ASSERT_TRUE(shareUntil([&] {
        const auto record = bobsRecord();
        return record.wallpaper == QStringLiteral("nuit") && record.bubbleColors &&
               record.bubbleColors->outgoing == 0xFF0000;
    })) << bobsRecord().wallpaper.value_or(QStringLiteral("none")).toStdString();
    ASSERT_TRUE(processEventsUntil([&] { return layout(*bobs).wallpaper().shown; }));
    EXPECT_EQ(layout(*bobs).wallpaper().surface.value(0), QColor(QStringLiteral("#2B2F4A")));
    QQuickItem* drawn = drawnOne(bobs->window(), QStringLiteral("wallpaper"));
    ASSERT_NE(drawn, nullptr);
    EXPECT_DOUBLE_EQ(drawn->opacity(), 1.0);
    // Nothing opaque stands between the wallpaper and his transcript.
    QQuickItem* pane = drawnOne(bobs->window(), QStringLiteral("directPane"));
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->property("color").value<QColor>().alpha(), 0);
    // The preset's stars lie in repeat over its gradient, in one picture made at the pane's size.
    ASSERT_TRUE(processEventsUntil([&] { return drawn->property("drawn").toBool(); })) << "the picture is made";
    EXPECT_EQ(drawn->property("source").toUrl(),
              QUrl(QStringLiteral("qrc:/zelvochat/wallpapers/WallpaperPresets/nuit-motif.png")));
    EXPECT_EQ(layout(*bobs).wallpaper().motifWidth, 128);
    EXPECT_EQ(drawn->property("drawnSize").toSize(),
              (drawn->size() * bobs->window().effectiveDevicePixelRatio()).toSize());

    // A 4000 × 3000 photo of Alice's own: stored reduced, and Bob draws a JPEG of at most 1800
    // pixels under his own name for it.
    QTemporaryDir chosen;
    const QString photo = chosen.filePath(QStringLiteral("vacances.png"));
    ASSERT_TRUE(photoLikeImage(4000, 3000).save(photo, "PNG"));
    alices->fileChooser.answer = QList<QUrl>{QUrl::fromLocalFile(photo)};
    ASSERT_TRUE(clickDrawn(QStringLiteral("chooseImageButton")));
    QString aliceFile;
    ASSERT_TRUE(processEventsUntil([&] {
        const auto wallpaper = alices->directory().presentations().presentation(b.id).wallpaper;
        if (!wallpaper || zelvo::ChatWallpaper::isPreset(*wallpaper)) return false;
        aliceFile = zelvo::customWallpaperPath(alices->directory().appearances().wallpaperFolder(), *wallpaper);
        return QFile::exists(aliceFile);
    }));
    EXPECT_EQ(QImageReader(aliceFile).size(), QSize(1800, 1350));
    // An own picture keeps the colours chosen before it.
    EXPECT_EQ(alices->directory().presentations().presentation(b.id).bubbleColors->outgoing, 0xFF0000);
    const QString bobFile =
        zelvo::customWallpaperPath(bobs->directory().appearances().wallpaperFolder(), uuidText(a.id));
    ASSERT_TRUE(shareUntil([&] { return QFile::exists(bobFile) && layout(*bobs).wallpaper().shown; }));
    QImageReader received(bobFile);
    EXPECT_EQ(received.format(), QByteArray("jpeg"));
    EXPECT_LE(std::max(received.size().width(), received.size().height()), 1800);
    EXPECT_EQ(layout(*bobs).wallpaper().picture.toLocalFile(), bobFile);

    // Her next preset: a tile that is not the current wallpaper resets the colours, and the
    // picture leaves both computers.
    ASSERT_TRUE(clickDrawn(QStringLiteral("appearanceTile"), QStringLiteral("Lagon")));
    ASSERT_TRUE(processEventsUntil([&] { return !QFile::exists(aliceFile); }));
    EXPECT_FALSE(alices->directory().presentations().presentation(b.id).bubbleColors.has_value());
    ASSERT_TRUE(
        shareUntil([&] { return bobsRecord().wallpaper == QStringLiteral("lagon") && !QFile::exists(bobFile); }));

    // A built-in photo: Bob draws the picture shipped with his own copy, under its palette.
    ASSERT_TRUE(clickDrawn(QStringLiteral("appearanceTile"), QStringLiteral("Montagnes brumeuses")));
    ASSERT_TRUE(shareUntil([&] { return bobsRecord().wallpaper == QStringLiteral("mountains"); }));
    ASSERT_TRUE(processEventsUntil([&] {
        return layout(*bobs).wallpaper().picture == QUrl(QStringLiteral("qrc:/zelvochat/wallpapers/ChatMountains.jpg"));
    }));
    EXPECT_TRUE(layout(*bobs).wallpaper().motif.isEmpty());

    // « Fond par défaut », then « Retour » to the settings.
    ASSERT_TRUE(clickDrawn(QStringLiteral("defaultWallpaperButton")));
    ASSERT_TRUE(processEventsUntil(
        [&] { return !alices->directory().presentations().presentation(b.id).wallpaper.has_value(); }));
    ASSERT_TRUE(clickDrawn(QStringLiteral("appearanceBack")));
    ASSERT_TRUE(processEventsUntil([&] { return drawnOne(window(), QStringLiteral("appearanceRow")) != nullptr; }));
    EXPECT_EQ(drawnOne(window(), QStringLiteral("appearanceBack")), nullptr);
    EXPECT_TRUE(warnings.list().isEmpty()) << warnings.list().join(QLatin1Char('\n')).toStdString();
}

} // namespace
