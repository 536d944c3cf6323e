// The first run through the real window and its QML: the permissions checklist over the welcome
// screen, asked from, unfolded to the desktop's settings and closed with « Terminer », then the welcome cards, the photo chosen in the
// window's file chooser, « Créer mon compte », then the recovery key sheet that opens by itself,
// « Générer une clé » and its confirmation; nothing warns on the way.

#include "ZelvoChat/Workspace/ParlumeApp.h"

#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>

#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DirectoryStart.h"
#include "support/MemoryNotificationCenter.h"
#include "support/MemorySystemSettings.h"
#include "support/OnboardingSteps.h"
#include "support/QuickItems.h"
#include "support/TestDevices.h"
#include "support/WarningWatch.h"
#include "support/WindowScreenshot.h"

#include <gtest/gtest.h>

namespace {

using namespace parlume::testing;
using zelvo::ParlumeApp;

QQuickItem* named(QQuickWindow* window, const char* name)
{
    return window->findChild<QQuickItem*>(QString::fromLatin1(name));
}

// Puts the focus in the field and types as the user does.
void typeInto(QQuickWindow* window, const char* field, const char* text)
{
    QQuickItem* item = named(window, field);
    ASSERT_TRUE(item);
    item->forceActiveFocus();
    type(window, text);
}

// The application of a fresh installation, offering `relay`, over a notification centre in this
// state and a desktop with every settings pane.
struct FirstStart {
    FirstStart(zelvo::NotificationAuthorization authorization, const QString& relay)
        : answered((center.setAuthorization(authorization), authorization)),
          app({.directory = fresh.directory.get(),
               .video = &video,
               .notifications = &center,
               .systemSettings = &desktopSettings,
               .settings = &fresh.store,
               .defaultRelay = relay,
               .applicationActive = [] { return true; }})
    {}

    TestInstallation fresh{alice().identity, std::nullopt};
    zelvo::VideoCallModel video;
    MemoryNotificationCenter center;
    // What the centre answers, set before the application asks.
    zelvo::NotificationAuthorization answered;
    MemorySystemSettings desktopSettings;
    ParlumeApp app;
};

TEST(OnboardingWindowTest, AFreshDeviceCreatesItsAccountAndGeneratesItsKeyInTheWindow)
{
    WarningWatch watch;
    TestRelay relay;
    FirstStart start(zelvo::NotificationAuthorization::notDetermined, relay.address());
    auto& [fresh, video, center, answered, desktopSettings, app] = start;
    QQuickWindow* window = app.window(ParlumeApp::workspaceWindow);
    ASSERT_TRUE(window);
    ASSERT_TRUE(processEventsUntil([&] { return !fresh->loading(); }));

    // A first start opens the permissions checklist once; notifications are asked from it.
    ASSERT_TRUE(processEventsUntil([&] { return clickable(window, QStringLiteral("Demander l’accès")) != nullptr; }));
    EXPECT_TRUE(shown(window, QStringLiteral("Autorisations")));
    EXPECT_TRUE(shown(window, QStringLiteral("Utiliser le micro")));
    EXPECT_TRUE(fresh.store.value(QStringLiteral("permissions.introduction.v1"), false));
    ASSERT_TRUE(click(window, QStringLiteral("Demander l’accès")));
    ASSERT_TRUE(processEventsUntil([&] { return app.permissions()->rows().front().granted; }));
    EXPECT_EQ(center.authorizationRequests, 1);
    // The rows start folded. The sharing of call availability is on until switched off.
    EXPECT_TRUE(drawnNamed(*window, QStringLiteral("permissionDetails")).empty());
    // The six rows fill the sheet: the switch below them is scrolled to, as the user does.
    const auto scrollers = drawnNamed(*window, QStringLiteral("permissionsScroller"));
    ASSERT_EQ(scrollers.size(), 1u);
    auto* rows = scrollers.front()->property("contentItem").value<QQuickItem*>();
    ASSERT_TRUE(rows);
    rows->setProperty("contentY", std::max(0.0, rows->property("contentHeight").toReal() - rows->height()));
    const auto switches = drawnNamed(*window, QStringLiteral("shareCallAvailability"));
    ASSERT_EQ(switches.size(), 1u);
    QQuickItem* sharing = switches.front();
    EXPECT_TRUE(sharing->property("checked").toBool());
    clickCentre(*window, sharing);
    ASSERT_TRUE(
        processEventsUntil([&] { return !fresh.store.value(QStringLiteral("call.share-external-media-busy"), true); }));
    rows->setProperty("contentY", 0.0);
    // Unfolded, the microphone's row leads to the desktop's own settings pane.
    ASSERT_TRUE(click(window, QStringLiteral("Utiliser le micro")));
    ASSERT_TRUE(processEventsUntil([&] { return clickable(window, QStringLiteral("Ouvrir les réglages système")); }));
    ASSERT_TRUE(click(window, QStringLiteral("Ouvrir les réglages système")));
    EXPECT_EQ(desktopSettings.opened, QList<zelvo::SettingsPane>{zelvo::SettingsPane::microphone});
    ASSERT_TRUE(click(window, QStringLiteral("Terminer")));
    ASSERT_TRUE(processEventsUntil([&] { return !app.workspace()->showsPermissionsSheet(); }));
    ASSERT_TRUE(named(window, "onboarding")->isVisible());
    EXPECT_TRUE(shown(window, QStringLiteral("Bienvenue dans ZelvoChat")));
    EXPECT_FALSE(named(window, "createForm")->isVisible());

    ASSERT_TRUE(click(window, QStringLiteral("Créer un compte")));
    ASSERT_TRUE(processEventsUntil([&] { return named(window, "createForm")->isVisible(); }));
    EXPECT_FALSE(named(window, "createAccountButton")->isEnabled()) << "nothing typed, no photo";

    ASSERT_TRUE(click(window, QStringLiteral("Choisir une photo…")));
    const PhotoFile photo;
    ASSERT_TRUE(processEventsUntil([&] { return chooseInFileDialog(*window, QUrl::fromLocalFile(photo.path)); }));
    ASSERT_TRUE(processEventsUntil([&] { return app.onboarding()->photo()->hasPhoto(); }));
    EXPECT_TRUE(clickable(window, QStringLiteral("Changer la photo…")));
    typeInto(window, "displayNameField", "Alice");
    typeInto(window, "pseudoField", "alice_fr");
    ASSERT_TRUE(processEventsUntil([&] { return named(window, "createAccountButton")->isEnabled(); }));
    ASSERT_TRUE(click(window, QStringLiteral("Créer mon compte")));
    ASSERT_TRUE(processEventsUntil([&] { return !app.onboarding()->needsOnboarding(); }))
        << app.onboarding()->message().toStdString();

    // The new account's recovery key sheet.
    ASSERT_TRUE(processEventsUntil([&] { return app.workspace()->showsRecoveryKeySheet(); }));
    ASSERT_TRUE(processEventsUntil([&] { return clickable(window, QStringLiteral("Générer une clé")) != nullptr; }));
    EXPECT_FALSE(named(window, "recoveryKeyText")->isVisible());
    ASSERT_TRUE(click(window, QStringLiteral("Générer une clé")));
    ASSERT_TRUE(processEventsUntil([&] { return clickable(window, QStringLiteral("Générer")) != nullptr; }));
    EXPECT_FALSE(app.recoveryKey()->working()) << "no key is made before the confirmation";
    ASSERT_TRUE(click(window, QStringLiteral("Générer")));
    ASSERT_TRUE(processEventsUntil([&] { return app.recoveryKey()->saved(); }))
        << app.recoveryKey()->error().toStdString();
    const QString key = named(window, "recoveryKeyText")->property("text").toString();
    EXPECT_EQ(key.size(), 47);
    EXPECT_EQ(key, app.recoveryKey()->key().text());
    EXPECT_EQ(runTask(fresh->linking().storedRecoveryKey()), app.recoveryKey()->key());
}

// The pictures of the guide, as a first start on this computer's relay shows them: the checklist
// over the welcome screen, the microphone's row unfolded, then the welcome screen alone.
TEST(OnboardingWindowTest, TheFirstStartAsTheGuideShowsIt)
{
    WarningWatch watch;
    FirstStart start(zelvo::NotificationAuthorization::authorized, zelvo::OnboardingView::loopbackRelay);
    auto& [fresh, video, center, answered, desktopSettings, app] = start;
    QQuickWindow* window = app.window(ParlumeApp::workspaceWindow);
    ASSERT_TRUE(window);
    ASSERT_TRUE(processEventsUntil([&] { return !fresh->loading(); }));
    ASSERT_TRUE(processEventsUntil([&] { return app.permissions()->rows().front().granted; }));
    ASSERT_TRUE(click(window, QStringLiteral("Utiliser le micro")));
    ASSERT_TRUE(processEventsUntil([&] { return clickable(window, QStringLiteral("Ouvrir les réglages système")); }));
    saveWindowScreenshot(*window, QStringLiteral("permissions.png"));
    ASSERT_TRUE(click(window, QStringLiteral("Terminer")));
    ASSERT_TRUE(processEventsUntil([&] { return !app.workspace()->showsPermissionsSheet(); }));
    EXPECT_TRUE(shown(window, QStringLiteral("Bienvenue dans ZelvoChat")));
    saveWindowScreenshot(*window, QStringLiteral("welcome.png"));
}

} // namespace
