// The preferences window as the running application shows it: Bob's profile composed as the entry
// point does (DesktopServices, the application object, the real QML), on the loopback relay. The
// sidebar leads to each pane, the appearance pane turns the workspace dark and colours his
// bubbles, the quiet hours and the call devices are edited through their controls, and Escape goes
// back to the conversations.

#include <gtest/gtest.h>

#include <QProcess>
#include <QQuickItem>
#include <QTest>

#include "ParlumeCore/Notifications/NotificationQuietHours.h"
#include "ZelvoChat/Bubble/BubbleColors.h"
#include "ZelvoChat/Onboarding/ApplicationPermissionsView.h"
#include "ZelvoChat/Preferences/AccountDevicesSettings.h"
#include "ZelvoChat/Preferences/AccountNetworkAccessSettings.h"
#include "ZelvoChat/Preferences/AccountPanePreferences.h"
#include "ZelvoChat/Preferences/AppIconCatalog.h"
#include "ZelvoChat/Preferences/DeviceSetupEntries.h"
#include "ZelvoChat/Preferences/EnrollmentRelaySheet.h"
#include "ZelvoChat/Preferences/PreferencesModel.h"
#include "ZelvoChat/Setup/SetupView.h"
#include "ZelvoChat/Theme/Theme.h"
#include "ZelvoChat/Workspace/DesktopWorkspaceModel.h"
#include "ZelvoChat/Workspace/WorkspaceModel.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/DesktopProfile.h"
#include "support/PrivateSoundServer.h"
#include "support/QtWarnings.h"
#include "support/QuickItems.h"
#include "support/RelayGate.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"
#include "support/WindowScreenshot.h"

using namespace std::chrono_literals;
using namespace parlume;
using namespace parlume::testing;

namespace {

// Leaves the shared theme light with the default bubble colours for whatever runs next.
struct ThemeReset {
    // Theme::shared() is one object for the whole process, so a dark theme or an orange bubble set
    // by one test would still be there in the next. The fixture holds this struct as a member,
    // which makes the reset run even when an ASSERT ends the test early.
    ~ThemeReset()
    {
        zelvo::Theme::shared().setAppearance(false, zelvo::ChatPalettePreferences::defaultFill,
                                             zelvo::ChatPalettePreferences::defaultInk);
    }
};

// Runs pactl on the test's own sound server; its output, or none when it failed.
std::optional<QString> pactl(const QStringList& arguments)
{
    // Gives nullopt when pactl can't start, runs past 20 seconds or exits with a code other than
    // 0. Empty output still counts as success, which matters for unload-module: its caller tests
    // the optional and not the text.
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    if (!process.waitForFinished(20000) || process.exitCode() != 0) return std::nullopt;
    // Trimming drops the line end, so the module number that load-module prints can be passed back
    // as it is to unload-module.
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The sound server is the test's own, made before any profile, so the listings reach it alone.
class PreferencesWindowTest : public SoundServerSuite {
protected:
    // The members are built before this body runs, so the relay already has its address here, and
    // both devices are handed to it before startBob composes a profile.
    PreferencesWindowTest() { enrolAsFriends(relay, relay.address(), a, b); }

    // Composes Bob's profile, waits for its relay connection, then shows and activates the window.
    // The fixture keeps the profile and the caller gets a reference; a second call in the same
    // test would destroy the first profile and leave earlier references dangling.
    DesktopProfile& startBob()
    {
        // The date comes from the relay's own now, so the profile and the relay start from the
        // same second. Other time goes through the manual clock, which moves when a test advances
        // it.
        bobs = std::make_unique<DesktopProfile>(b, accountOf(b, relay.address(), {a.contact()}), clock,
                                                QDateTime::fromSecsSinceEpoch(relay.now(), Qt::UTC));
        // Stored explicitly so that the switch starts from a known state: the sidebar test turns
        // it on and expects to read true back.
        bobs->store.setValue(NotificationQuietHours::enabledKey, false);
        // EXPECT and not ASSERT, because ASSERT needs a function that returns void and this one
        // returns a reference. A failed wait is recorded and the test still goes on.
        EXPECT_TRUE(processEventsUntil([&] { return bobs->directory().context().relayEvents().connected(); }));
        QQuickWindow& window = bobs->window();
        // The sidebar test asserts that twelve category rows are drawn together at this size, so a
        // lower window may push the last ones out of sight.
        window.resize(1100, 690);
        window.show();
        window.requestActivate();
        // Keyboard focus inside a Qt Quick scene needs an active window, and the Escape key of the
        // sidebar test depends on it.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        return *bobs;
    }

    // The order is part of the contract: a title's position here is the number in its row's object
    // name, so "Apparence" at index 3 is preferencesCategory-3 and "À propos" at index 11 is
    // preferencesCategory-11. A new pane must be inserted at the place its row has.
    static inline const QStringList titles{"Profil",
                                           "Compte et appareils",
                                           "Gestion des amis",
                                           "Apparence",
                                           "Conversations",
                                           "Paramètres des appels",
                                           "Confidentialité et sécurité",
                                           "Mots de passe",
                                           "ZelvoBeat",
                                           "Notifications",
                                           "Autorisations",
                                           "À propos"};

    // The sidebar row of `title`, clicked as the user does (the rail has rows of the same names).
    void choose(const QString& title)
    {
        // A title missing from the list gives indexOf -1, hence a name that no row of the list
        // bears, and the assertion below reports the title after the wait runs out.
        QQuickItem* row = waitDrawn(QStringLiteral("preferencesCategory-%1").arg(titles.indexOf(title)));
        ASSERT_TRUE(row) << title.toStdString();
        // Guards the link between number and title: if the sidebar were reordered without the
        // list, the test would otherwise click a different pane.
        ASSERT_EQ(row->property("text").toString(), title);
        // Emits the button's signal through the meta-object, so no pointer position is involved
        // and the handler runs before the call returns.
        QMetaObject::invokeMethod(row, "clicked");
        ASSERT_TRUE(processEventsUntil([&] {
            QQuickItem* header = drawnOne(bobs->window(), QStringLiteral("preferencesTitle"));
            return header && header->property("text").toString() == title;
        }));
    }

    // Processes events until an item of that name is drawn, and gives null when the time runs out,
    // without recording a failure; callers assert the pointer before they rely on it. The scene
    // owns the item, so the pointer is good for as long as the scene keeps it. For something
    // expected to be absent use drawnOne, which looks once and doesn't wait.
    QQuickItem* waitDrawn(const QString& name)
    {
        QQuickItem* item = nullptr;
        processEventsUntil([&] { return (item = drawnOne(bobs->window(), name)) != nullptr; });
        return item;
    }

    // Declared first and therefore destroyed last: the theme is reset after the profile has gone,
    // so nothing in the profile can colour it again.
    ThemeReset themeReset;
    const TestDevice a = alice();
    const TestDevice b = parlume::testing::bob();
    TestRelay relay;
    ManualClock clock;
    // Declared last and therefore destroyed first, while the clock and the relay it was composed
    // with still exist.
    std::unique_ptr<DesktopProfile> bobs;
};

} // namespace

// Walks the panes with a single profile, so what one step stores or opens is still there for the
// next; that is why sheets and forms are closed again before the walk moves on.
TEST_F(PreferencesWindowTest, TheSidebarLeadsToEveryPaneAndEscapeGoesBack)
{
    // Declared before the profile is composed, so what Qt logs while the QML loads counts in the
    // check at the end too.
    QtWarnings warnings;
    DesktopProfile& profile = startBob();
    QQuickWindow& window = profile.window();
    profile.app().openPreferences();

    // Waits for the last of the twelve rows; the loop below then looks each one up once, without
    // waiting.
    ASSERT_TRUE(waitDrawn(QStringLiteral("preferencesCategory-11")));
    QStringList rows;
    for (int i = 0; i < 12; ++i) {
        QQuickItem* row = drawnOne(window, QStringLiteral("preferencesCategory-%1").arg(i));
        ASSERT_TRUE(row) << "row " << i << " is out of sight";
        rows << row->property("text").toString();
    }
    EXPECT_EQ(rows, titles);
    // No row has been clicked yet, so this is the pane that the preferences open on.
    EXPECT_EQ(waitDrawn(QStringLiteral("preferencesTitle"))->property("text").toString(), QStringLiteral("Profil"));
    EXPECT_TRUE(drawnOne(window, QStringLiteral("preferencesCategory-0"))->property("highlighted").toBool());

    // A configured account: its rows, the sign-out last; no set-up hint, no web vault over http.
    choose(QStringLiteral("Compte et appareils"));
    // The relay lists the account's devices, this one first.
    const zelvo::AccountPanePreferences& accountPane =
        *profile.app().workspace()->layout()->preferences()->accountPane();
    // The rows arrive with the relay's answer, some time after the pane is drawn. When they don't,
    // the section's own error goes into the failure message.
    ASSERT_TRUE(processEventsUntil([&] { return !accountPane.devices()->rows().isEmpty(); }))
        << accountPane.devices()->error().toStdString();
    QQuickItem* device = waitDrawn(QStringLiteral("accountDeviceStatus"));
    ASSERT_TRUE(device);
    EXPECT_EQ(device->property("text").toString(), QStringLiteral("Cet appareil"));
    QQuickItem* link = waitDrawn(QStringLiteral("deviceLinkButton"));
    ASSERT_TRUE(link);
    EXPECT_EQ(link->property("text").toString(), QStringLiteral("Associer un autre appareil…"));
    EXPECT_TRUE(clickable(&window, QStringLiteral("Déconnecter ce périphérique…")));
    QQuickItem* recovery = waitDrawn(QStringLiteral("recoveryKeyButton"));
    ASSERT_TRUE(recovery);
    EXPECT_EQ(recovery->property("text").toString(), QStringLiteral("Clé de récupération…"));
    QMetaObject::invokeMethod(recovery, "clicked");
    // The sheet is looked for before its kind is read, since there is none until the click has
    // been handled.
    ASSERT_TRUE(processEventsUntil([&] {
        return profile.root().sheets().sheet() &&
               profile.root().sheets().sheet()->kind == zelvo::ConversationList::Sheet::Kind::recoveryKey;
    }));
    // Closed through the model, so that the recovery sheet isn't left open over the panes that
    // follow.
    profile.root().sheets().closeSheet();
    // Single looks, after the pane's other controls have been found: waiting for absent items
    // would spend the full time limit on each one.
    EXPECT_FALSE(drawnOne(window, QStringLiteral("accountSetupHint")));
    EXPECT_FALSE(drawnOne(window, QStringLiteral("configureDeviceManually")));
    EXPECT_FALSE(drawnOne(window, QStringLiteral("webVaultButton")));
    choose(QStringLiteral("Conversations"));
    EXPECT_TRUE(waitDrawn(QStringLiteral("downloadSettings")));
    QQuickItem* transcribe = waitDrawn(QStringLiteral("automatic-voice-transcription"));
    ASSERT_TRUE(transcribe);
    EXPECT_EQ(transcribe->property("text").toString(),
              QStringLiteral("Transcrire automatiquement les messages vocaux"));

    // « Confidentialité et sécurité »: the link previews, and the cover traffic's days.
    choose(QStringLiteral("Confidentialité et sécurité"));
    QQuickItem* previews = waitDrawn(QStringLiteral("show-link-previews"));
    ASSERT_TRUE(previews);
    EXPECT_EQ(previews->property("text").toString(), QStringLiteral("Afficher les aperçus des liens"));
    // Setting checked from code doesn't emit toggled, which Qt Quick keeps for the user's own
    // action. The test therefore sets the state first and emits the signal second, so the handler
    // finds the new value; the other switches here are worked the same way.
    previews->setProperty("checked", false);
    QMetaObject::invokeMethod(previews, "toggled");
    // The fallback is the opposite of the expected value, so a key that was never written fails
    // the check as well.
    EXPECT_FALSE(profile.store.value(QStringLiteral("privacy.showLinkPreviews"), true));
    // The days are numbered from 0, which puts Saturday at 5.
    QQuickItem* saturday = waitDrawn(QStringLiteral("trafficCoverDay-5"));
    ASSERT_TRUE(saturday);
    EXPECT_EQ(saturday->property("text").toString(), QStringLiteral("Samedi"));
    EXPECT_FALSE(saturday->property("checked").toBool());
    saturday->setProperty("checked", true);
    QMetaObject::invokeMethod(saturday, "toggled");
    // The value is a bit mask. 62 is 2+4+8+16+32, five days that were on before the click, and
    // Saturday adds 64, which makes 126. Saturday's bit is 6, one more than the number in its
    // control's name.
    EXPECT_EQ(profile.store.value(QStringLiteral("traffic-cover.weekdays"), std::int64_t(0)), 62 | 64);

    // The account's addresses: the relay refuses a list without this device's and a word that is
    // no address; with it, the relay keeps it, and the switch off lifts it again.
    QObject* preferencesModel = profile.app().workspace()->layout()->preferences();
    // Read as a property, the way QML reaches it. The cast gives null if the property is missing
    // or has another type, and the reference would then be invalid.
    zelvo::AccountNetworkAccessSettings& access =
        *qvariant_cast<zelvo::AccountNetworkAccessSettings*>(preferencesModel->property("networkAccess"));
    ASSERT_TRUE(processEventsUntil([&] { return access.loaded(); })) << access.notice().toStdString();
    EXPECT_EQ(access.currentAddress(), QStringLiteral("127.0.0.1"));
    QQuickItem* restricted = waitDrawn(QStringLiteral("networkAccessRestricted"));
    ASSERT_TRUE(restricted);
    EXPECT_FALSE(restricted->property("checked").toBool());
    restricted->setProperty("checked", true);
    QMetaObject::invokeMethod(restricted, "toggled");
    QQuickItem* addresses = waitDrawn(QStringLiteral("networkAccessAddresses"));
    ASSERT_TRUE(addresses);
    // Filled by saveAddresses and read after it returns; the later check of the saved setting uses
    // the same item.
    QQuickItem* notice = nullptr;
    // Types a list, presses save and waits until the notice is drawn with a text and the request
    // is over. The result tells whether that happened in time, not whether the relay accepted the
    // list; the notice's text tells that.
    const auto saveAddresses = [&](const QString& text) {
        addresses->setProperty("text", text);
        QMetaObject::invokeMethod(waitDrawn(QStringLiteral("networkAccessSave")), "clicked");
        return processEventsUntil([&] {
            notice = drawnOne(window, QStringLiteral("networkAccessNotice"));
            return notice && !access.busy() && !notice->property("text").toString().isEmpty();
        });
    };
    ASSERT_TRUE(saveAddresses(QStringLiteral("10.0.0.7")));
    EXPECT_EQ(notice->property("text").toString(), QStringLiteral("Ajoute ton adresse IP actuelle à la liste."));
    EXPECT_EQ(addresses->property("text").toString(), QStringLiteral("10.0.0.7")) << "the text stays to correct";
    // Here the own address is present, so the refusal can only come from the word "bureau", and
    // the notice differs from the one before.
    ASSERT_TRUE(saveAddresses(QStringLiteral("bureau\n127.0.0.1")));
    EXPECT_EQ(notice->property("text").toString(),
              QStringLiteral("Saisis une liste valide de 32 adresses IP au maximum."));
    // Nothing but separators is nothing to keep.
    addresses->setProperty("text", QStringLiteral(" ,\n "));
    EXPECT_FALSE(waitDrawn(QStringLiteral("networkAccessSave"))->property("enabled").toBool());
    // « Ajouter mon IP actuelle » puts the list one a line with this computer's address last, once.
    addresses->setProperty("text", QStringLiteral("10.0.0.7, "));
    QQuickItem* addCurrent = waitDrawn(QStringLiteral("networkAccessAddCurrent"));
    ASSERT_TRUE(addCurrent);
    EXPECT_EQ(addCurrent->property("text").toString(), QStringLiteral("Ajouter mon IP actuelle"));
    QMetaObject::invokeMethod(addCurrent, "clicked");
    EXPECT_EQ(addresses->property("text").toString(), QStringLiteral("10.0.0.7\n127.0.0.1"));
    // With the address now in the list, the button has nothing to add, which keeps a second press
    // from doubling it.
    EXPECT_FALSE(addCurrent->property("enabled").toBool());
    // Pressed directly, because saveAddresses would write a text of its own over the list that the
    // button has just composed.
    QMetaObject::invokeMethod(waitDrawn(QStringLiteral("networkAccessSave")), "clicked");
    ASSERT_TRUE(processEventsUntil([&] { return !access.busy() && !access.notice().isEmpty(); }));
    EXPECT_EQ(notice->property("text").toString(), QStringLiteral("Réglage enregistré."));
    EXPECT_FALSE(waitDrawn(QStringLiteral("networkAccessSave"))->property("enabled").toBool())
        << "the list the relay keeps is nothing new to save";
    // Read again from the relay.
    access.setActive(false);
    access.setActive(true);
    ASSERT_TRUE(processEventsUntil([&] { return access.loaded(); }));
    EXPECT_TRUE(access.restricted());
    EXPECT_EQ(access.addressesText(), QStringLiteral("10.0.0.7\n127.0.0.1"));
    restricted->setProperty("checked", false);
    QMetaObject::invokeMethod(restricted, "toggled");
    QMetaObject::invokeMethod(waitDrawn(QStringLiteral("networkAccessSave")), "clicked");
    ASSERT_TRUE(processEventsUntil([&] { return !access.busy() && !access.restricted(); }))
        << access.notice().toStdString();
    EXPECT_EQ(access.notice(), QStringLiteral("Réglage enregistré."));
    // « Mots de passe »: this computer has no vault and nothing that takes its link, so the
    // button says so, once per press.
    choose(QStringLiteral("Mots de passe"));
    QQuickItem* openVault = waitDrawn(QStringLiteral("openPasswordVault"));
    ASSERT_TRUE(openVault);
    EXPECT_EQ(openVault->property("text").toString(), QStringLiteral("Ouvrir le coffre"));
    // The second round shows that the message comes back after it was dismissed. Each round waits
    // until the message is gone, or the next one might find the old one still drawn and pass
    // without a new press having any effect.
    for (int press = 0; press < 2; ++press) {
        QMetaObject::invokeMethod(openVault, "clicked");
        QQuickItem* message = waitDrawn(QStringLiteral("passwordVaultUnavailableMessage"));
        ASSERT_TRUE(message);
        EXPECT_EQ(message->property("text").toString(),
                  QStringLiteral(
                      "Installe l’application Coffre ZelvoChat sur cet appareil pour l’ouvrir depuis les réglages."));
        QMetaObject::invokeMethod(waitDrawn(QStringLiteral("passwordVaultUnavailableOk")), "clicked");
        ASSERT_TRUE(
            processEventsUntil([&] { return !drawnOne(window, QStringLiteral("passwordVaultUnavailableMessage")); }));
    }
    choose(QStringLiteral("ZelvoBeat"));
    EXPECT_TRUE(waitDrawn(QStringLiteral("soundSettings")));

    // « À propos »: the problem report opens the window's sheet; the relay entry of an account
    // opens its set-up form.
    choose(QStringLiteral("À propos"));
    EXPECT_TRUE(waitDrawn(QStringLiteral("preferencesVersion"))
                    ->property("text")
                    .toString()
                    .startsWith(QStringLiteral("Version de ZelvoChat : ")));
    EXPECT_TRUE(shown(&window, QStringLiteral("Réduire les vérifications entre 22 h et 6 h")));
    QQuickItem* report = waitDrawn(QStringLiteral("reportProblemButton"));
    ASSERT_TRUE(report);
    EXPECT_EQ(report->property("text").toString(), QStringLiteral("Signaler un problème…"));
    QMetaObject::invokeMethod(report, "clicked");
    EXPECT_TRUE(processEventsUntil([&] { return profile.root().covers().showBugReport(); }));
    // Lowered again through the model before the test returns to the buttons of the pane.
    profile.root().covers().setShowBugReport(false);
    // Beside the relay's entry, the call diagnostic, which waits for a call.
    QQuickItem* diagnostic = waitDrawn(QStringLiteral("callDiagnosticButton"));
    ASSERT_TRUE(diagnostic);
    EXPECT_EQ(diagnostic->property("text").toString(), QStringLiteral("Copier un diagnostic de l’appel (10 s)"));
    EXPECT_FALSE(diagnostic->property("enabled").toBool());
    QQuickItem* relaySetup = waitDrawn(QStringLiteral("relaySetupButton"));
    ASSERT_TRUE(relaySetup);
    QMetaObject::invokeMethod(relaySetup, "clicked");
    zelvo::PreferencesModel& preferences = *profile.app().workspace()->layout()->preferences();
    // relaySetup() is null unless the form is open, so this pointer both proves that the click
    // opened it and makes the next line possible.
    ASSERT_TRUE(preferences.deviceSetup()->relaySetup());
    EXPECT_EQ(preferences.deviceSetup()->relaySetup()->address(), relay.address());
    // The button of a configured account opens that account's form, filled with its relay address,
    // and leaves the separate enrolment sheet closed.
    EXPECT_FALSE(preferences.deviceSetup()->enrollmentRelay()->shown());
    preferences.deviceSetup()->relaySetup()->cancel();
    ASSERT_TRUE(processEventsUntil([&] { return !preferences.deviceSetup()->relaySetup(); }));

    // Quiet hours through their controls.
    choose(QStringLiteral("Notifications"));
    QQuickItem* quiet = waitDrawn(QStringLiteral("quietHoursEnabled"));
    ASSERT_TRUE(quiet);
    EXPECT_EQ(quiet->property("text").toString(), QStringLiteral("Ne pas déranger"));
    quiet->setProperty("checked", true);
    QMetaObject::invokeMethod(quiet, "toggled");
    EXPECT_TRUE(profile.store.value(NotificationQuietHours::enabledKey, false));
    QQuickItem* start = waitDrawn(QStringLiteral("quietHoursStart"));
    ASSERT_TRUE(start);
    // Setting the text from code doesn't finish an edit, so editingFinished is emitted by hand, as
    // Return or leaving the field would do.
    start->setProperty("text", QStringLiteral("22:30"));
    QMetaObject::invokeMethod(start, "editingFinished");
    // Stored as minutes since midnight: 22 × 60 + 30 = 1350.
    EXPECT_EQ(profile.store.value(NotificationQuietHours::startKey, std::int64_t(0)), 1350);

    // The banner's content and the alerts' content, each a picker over its stored value.
    QQuickItem* banner = waitDrawn(QStringLiteral("bannerContent"));
    ASSERT_TRUE(banner);
    EXPECT_EQ(banner->property("model").toStringList(),
              (QStringList{"Masquer la bannière", "Nom et photo", "Nom, photo et message"}));
    EXPECT_EQ(banner->property("currentIndex").toInt(), 2);
    // Emitting activated doesn't move the picker by itself. The handler stores "identity" for row
    // 1, and the index read below is 1 because the picker follows the stored value.
    QMetaObject::invokeMethod(banner, "activated", Q_ARG(int, 1));
    EXPECT_EQ(profile.store.value(QStringLiteral("zelvochat.notifications.foreground-preview"), QString()),
              QStringLiteral("identity"));
    EXPECT_EQ(banner->property("currentIndex").toInt(), 1);
    QQuickItem* alertContent = waitDrawn(QStringLiteral("alertContent"));
    ASSERT_TRUE(alertContent);
    EXPECT_EQ(alertContent->property("model").toStringList(),
              (QStringList{"Aucun détail · Nouveau message", "Nom, photo et message"}));
    EXPECT_EQ(alertContent->property("currentIndex").toInt(), 1);
    QMetaObject::invokeMethod(alertContent, "activated", Q_ARG(int, 0));
    // This check and the one two lines down each pass the opposite of what they expect as the
    // fallback, so both prove that the picker wrote the key.
    EXPECT_FALSE(profile.store.value(QStringLiteral("zelvochat.notifications.show-message-preview"), true));
    QMetaObject::invokeMethod(alertContent, "activated", Q_ARG(int, 1));
    EXPECT_TRUE(profile.store.value(QStringLiteral("zelvochat.notifications.show-message-preview"), false));

    // The test alert goes to the desktop's centre as every alert does.
    QQuickItem* test = waitDrawn(QStringLiteral("notificationTestButton"));
    ASSERT_TRUE(test);
    EXPECT_EQ(test->property("text").toString(), QStringLiteral("Envoyer une alerte de test"));
    QMetaObject::invokeMethod(test, "clicked");
    QQuickItem* result = nullptr;
    ASSERT_TRUE(processEventsUntil([&] {
        result = drawnOne(window, QStringLiteral("notificationTestResult"));
        return result && !result->property("text").toString().isEmpty();
    }));
    EXPECT_TRUE(result->property("text").toString().startsWith(QStringLiteral("Test envoyé.")));
    // An ASSERT, since last() must not be called on an empty list.
    ASSERT_FALSE(profile.center.posted.isEmpty());
    EXPECT_EQ(profile.center.posted.last().title, QStringLiteral("ZelvoChat"));
    EXPECT_EQ(profile.center.posted.last().body, QStringLiteral("Notification de test"));

    // « Autorisations »: the first start's checklist without « Terminer »; notifications still to
    // decide are asked from it, and the rows are read again when the pane shows.
    profile.center.setAuthorization(zelvo::NotificationAuthorization::notDetermined);
    choose(QStringLiteral("Autorisations"));
    ASSERT_TRUE(processEventsUntil([&] { return clickable(&window, QStringLiteral("Demander l’accès")) != nullptr; }));
    EXPECT_TRUE(shown(&window, QStringLiteral("Utiliser le micro")));
    EXPECT_TRUE(shown(&window, QStringLiteral("Partager l’activité caméra et micro des autres applications")));
    EXPECT_FALSE(drawnOne(window, QStringLiteral("permissionsFinish")));
    // The first row is the one about notifications: the answer to this request is awaited on
    // rows().front().
    QMetaObject::invokeMethod(waitDrawn(QStringLiteral("permissionRequest")), "clicked");
    ASSERT_TRUE(processEventsUntil([&] { return profile.app().permissions()->rows().front().granted; }));
    // Exactly one request, made by the click: showing the checklist hasn't asked the desktop for
    // anything by itself.
    EXPECT_EQ(profile.center.authorizationRequests, 1);
    EXPECT_FALSE(clickable(&window, QStringLiteral("Demander l’accès")));

    // Escape leaves the preferences.
    window.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_TRUE(processEventsUntil([&] { return !profile.root().covers().showPreferences(); }));
    // Checked after Escape, so warnings logged while the preferences close are included.
    EXPECT_TRUE(warnings.empty()) << warnings.text();
}

// Goes from the theme picker to the palette: the workspace is made dark first, because the bubble
// colour edited afterwards is the dark one and shows in the shared theme only while dark is in
// force.
TEST_F(PreferencesWindowTest, SombreAndABubbleColourTurnTheWorkspaceDarkWithIt)
{
    QtWarnings warnings;
    DesktopProfile& profile = startBob();
    QQuickWindow& window = profile.window();
    profile.app().openPreferences();
    choose(QStringLiteral("Apparence"));
    ASSERT_TRUE(shown(&window, QStringLiteral("Mode d’apparence")));

    QQuickItem* theme = waitDrawn(QStringLiteral("appearanceTheme"));
    ASSERT_TRUE(theme);
    EXPECT_EQ(theme->property("model").toStringList(), (QStringList{"Réglage de l’appareil", "Clair", "Sombre"}));
    // Row 2 of the three listed above, "Sombre". The choice must reach the application, the shared
    // theme and the picker's own index, which are checked in turn.
    QMetaObject::invokeMethod(theme, "activated", Q_ARG(int, 2));
    ASSERT_TRUE(processEventsUntil([&] { return profile.app().darkAppearance(); }));
    EXPECT_TRUE(zelvo::Theme::shared().dark());
    EXPECT_EQ(theme->property("currentIndex").toInt(), 2);

    // The palette to edit is the dark one, and « Couleur de mes bulles » writes its override only.
    QQuickItem* sombre = waitDrawn(QStringLiteral("paletteMode-1"));
    ASSERT_TRUE(sombre);
    EXPECT_EQ(sombre->property("text").toString(), QStringLiteral("Sombre"));
    QMetaObject::invokeMethod(sombre, "clicked");
    EXPECT_TRUE(sombre->property("highlighted").toBool());
    QQuickItem* fill = waitDrawn(QStringLiteral("bubbleFillButton"));
    ASSERT_TRUE(fill);
    QMetaObject::invokeMethod(fill, "clicked");
    // The dialog is a QObject and not an item drawn in the scene, so it is searched by name among
    // the window's children, at any depth.
    QObject* dialog = window.findChild<QObject*>(QStringLiteral("bubbleColorDialog"));
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->property("title").toString(), QStringLiteral("Couleur de mes bulles"));
    // The colour is set first and accepted second, as when the user picks one and confirms;
    // acceptance is what applies it.
    dialog->setProperty("selectedColor", QColor(0xE8, 0x59, 0x0C));
    QMetaObject::invokeMethod(dialog, "accept");
    ASSERT_TRUE(
        processEventsUntil([&] { return zelvo::Theme::shared().outgoingBubble() == QColor(0xE8, 0x59, 0x0C); }));
    // The colour is kept as one integer, red × 65536 + green × 256 + blue: 232, 89 and 12 give
    // 15227148, which is 0xE8590C.
    EXPECT_EQ(profile.store.value(QStringLiteral("chat.outgoingBubbleColor.dark"), 0), 0xE8590C);
    // Asks whether the key exists at all, since a light value equal to the default would still be
    // an override.
    EXPECT_FALSE(profile.store.contains(QStringLiteral("chat.outgoingBubbleColor.light")));
    EXPECT_TRUE(waitDrawn(QStringLiteral("paletteReset"))->isEnabled());
    EXPECT_TRUE(warnings.empty()) << warnings.text();
}

// « Icône de l’application » chooses for the palette mode being edited, or for both once linked,
// and the windows take the icon of the scheme they show.
TEST_F(PreferencesWindowTest, TheApplicationIconIsChosenForTheEditedModeOrForBoth)
{
    QtWarnings warnings;
    DesktopProfile& profile = startBob();
    profile.app().openPreferences();
    choose(QStringLiteral("Apparence"));
    const zelvo::AppIconCatalog& catalogue = zelvo::AppIconCatalog::shipped();
    // QIcon can't be compared for equality, so both icons are drawn at 32 pixels and their images
    // compared.
    const auto windowIconIs = [&](const QString& id) {
        return QGuiApplication::windowIcon().pixmap(32).toImage() == catalogue.iconImage(id).pixmap(32).toImage();
    };
    EXPECT_TRUE(windowIconIs(zelvo::AppIconCatalog::lightDefaultId)) << "the light mode's default at first";

    // Chooses the palette to edit, not the theme: the workspace stays light, which is why the
    // window icon must not change further down.
    QMetaObject::invokeMethod(waitDrawn(QStringLiteral("paletteMode-1")), "clicked");
    QQuickItem* row = waitDrawn(QStringLiteral("appIconRow"));
    ASSERT_TRUE(row);
    EXPECT_EQ(drawnTexts(profile.window(), QStringLiteral("appIconCurrentName")), QStringList{"Horizon sombre"});
    QMetaObject::invokeMethod(row, "clicked");
    QQuickItem* heading = waitDrawn(QStringLiteral("appIconHeading"));
    ASSERT_TRUE(heading);
    EXPECT_EQ(heading->property("text").toString(), QStringLiteral("Choisir pour le mode sombre"));
    QQuickItem* tile = waitDrawn(QStringLiteral("appIconTile-ZelvoIcon-Feuille3"));
    ASSERT_TRUE(tile);
    QMetaObject::invokeMethod(tile, "clicked");
    // modeKey(true) is the dark mode's key and modeKey(false) the light one's, which has to remain
    // absent until the modes are linked.
    EXPECT_EQ(profile.store.value(zelvo::AppIconCatalog::modeKey(true), QString()),
              QStringLiteral("ZelvoIcon-Feuille3"));
    EXPECT_FALSE(profile.store.contains(zelvo::AppIconCatalog::modeKey(false)));
    EXPECT_FALSE(tile->isEnabled()) << "the chosen tile";
    EXPECT_TRUE(windowIconIs(zelvo::AppIconCatalog::lightDefaultId)) << "the windows still show light";
    saveWindowScreenshot(profile.window(), QStringLiteral("app-icon-gallery.png"));

    // « Même icône dans les deux modes »: the light windows take it too.
    QQuickItem* linked = waitDrawn(QStringLiteral("appIconLinked"));
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->property("text").toString(), QStringLiteral("Même icône dans les deux modes"));
    linked->setProperty("checked", true);
    QMetaObject::invokeMethod(linked, "toggled");
    EXPECT_EQ(heading->property("text").toString(), QStringLiteral("Choisir pour les deux modes"));
    // The linked key holds the identifier of the shared icon and not a yes or no. It takes the
    // icon of the mode being edited, here the dark one chosen above.
    EXPECT_EQ(profile.store.value(zelvo::AppIconCatalog::linkedKey, QString()), QStringLiteral("ZelvoIcon-Feuille3"));
    EXPECT_TRUE(windowIconIs(QStringLiteral("ZelvoIcon-Feuille3")));

    QMetaObject::invokeMethod(waitDrawn(QStringLiteral("appIconGalleryDone")), "clicked");
    EXPECT_TRUE(processEventsUntil([&] { return !drawnOne(profile.window(), QStringLiteral("appIconHeading")); }));
    // The row shows the icon's display name, "Feuille d’automne", while the store keeps its
    // identifier, ZelvoIcon-Feuille3.
    EXPECT_EQ(drawnTexts(profile.window(), QStringLiteral("appIconCurrentName")), QStringList{"Feuille d’automne"});
    EXPECT_TRUE(warnings.empty()) << warnings.text();
}

// Follows one microphone through its life: loaded into the sound server, listed, chosen, renamed
// and unloaded. The stored choice is the source's name throughout, while the label in the picker
// changes three times.
TEST_F(PreferencesWindowTest, AMicrophonePluggedInShowsWithinARefreshAndStaysChosenOnceUnplugged)
{
    // Without the sound server there is nothing for pactl to load a microphone into, so the test
    // stops here and not at a later wait.
    ASSERT_TRUE(soundStarted);
    QtWarnings warnings;
    DesktopProfile& profile = startBob();
    QQuickWindow& window = profile.window();
    profile.app().openPreferences();
    choose(QStringLiteral("Paramètres des appels"));
    ASSERT_TRUE(shown(&window, QStringLiteral("Micro")));

    for (const char* picker : {"callCamera", "callMicrophone", "callOutput"}) {
        QQuickItem* item = waitDrawn(QString::fromLatin1(picker));
        ASSERT_TRUE(item) << picker;
        // value(0) gives an empty string for an empty list, so a picker without rows fails the
        // comparison and doesn't crash.
        EXPECT_EQ(item->property("model").toStringList().value(0), QStringLiteral("Par défaut")) << picker;
    }
    QQuickItem* noise = waitDrawn(QStringLiteral("noiseReductionPicker"));
    ASSERT_TRUE(noise);
    // Row 3 is stored as the word "high", so the stored setting doesn't depend on the order of the
    // rows.
    QMetaObject::invokeMethod(noise, "activated", Q_ARG(int, 3));
    EXPECT_EQ(profile.store.value(QStringLiteral("call.microphoneNoiseReduction"), QString()), QStringLiteral("high"));
    EXPECT_EQ(noise->property("currentIndex").toInt(), 3);

    // « Tester le micro »: the meter and its label while it listens; stopped, the verdict at once
    // (what was heard by then depends on how far the recording got, so either verdict).
    QQuickItem* test = waitDrawn(QStringLiteral("microphoneTestButton"));
    ASSERT_TRUE(test);
    EXPECT_EQ(test->property("text").toString(), QStringLiteral("Tester le micro"));
    QMetaObject::invokeMethod(test, "clicked");
    EXPECT_EQ(test->property("text").toString(), QStringLiteral("Arrêter le test"));
    EXPECT_TRUE(waitDrawn(QStringLiteral("microphoneTestLevel")));
    EXPECT_TRUE(shown(&window, QStringLiteral("Parle pour vérifier le niveau du micro")));
    saveWindowScreenshot(window, QStringLiteral("microphone-test.png"));
    // The same button starts and stops the test, and its text tells which of the two the next
    // press does.
    QMetaObject::invokeMethod(test, "clicked");
    EXPECT_EQ(test->property("text").toString(), QStringLiteral("Tester le micro"));
    QQuickItem* verdict = waitDrawn(QStringLiteral("microphoneTestResult"));
    ASSERT_TRUE(verdict);
    EXPECT_TRUE((QStringList{"Signal détecté.", "Aucun son détecté pendant le test."})
                    .contains(verdict->property("text").toString()))
        << verdict->property("text").toString().toStdString();
    EXPECT_FALSE(drawnOne(window, QStringLiteral("microphoneTestLevel")));

    // A microphone plugged in while the pane shows is listed at the next pass, two seconds on.
    const std::optional<QString> module = pactl({QStringLiteral("load-module"), QStringLiteral("module-null-source"),
                                                 QStringLiteral("source_name=zelvo_test_mic")});
    ASSERT_TRUE(module) << "the sound server took no microphone";
    QQuickItem* microphone = drawnOne(window, QStringLiteral("callMicrophone"));
    const auto rows = [&] { return microphone->property("model").toStringList(); };
    // The clock moves a little at a time, so the pass under way reaches its pause first.
    const auto refreshedUntil = [&](const std::function<bool()>& condition) {
        return processEventsUntil(
            [&] {
                clock.advance(100ms);
                return condition();
            },
            30s);
    };
    ASSERT_TRUE(refreshedUntil([&] { return rows().contains(QStringLiteral("Null Input")); }))
        << rows().join(QStringLiteral(", ")).toStdString();
    // The row is looked up by label since its position depends on the devices present. The cast
    // matters: Q_ARG has to name the signal's own parameter type, int, and indexOf returns a wider
    // one.
    QMetaObject::invokeMethod(microphone, "activated", Q_ARG(int, int(rows().indexOf(QStringLiteral("Null Input")))));
    // What is stored is the source_name given to pactl, not the label "Null Input"; this lets the
    // choice outlast both the new name and the unplugging.
    EXPECT_EQ(profile.store.value(QStringLiteral("call.microphone"), QString()), QStringLiteral("zelvo_test_mic"));
    EXPECT_EQ(microphone->property("currentIndex").toInt(), rows().indexOf(QStringLiteral("Null Input")));

    // « Renommer ce micro… » gives it a name of one's own.
    QQuickItem* rename = waitDrawn(QStringLiteral("renameMicrophone"));
    ASSERT_TRUE(rename);
    EXPECT_EQ(rename->property("text").toString(), QStringLiteral("Renommer ce micro…"));
    QMetaObject::invokeMethod(rename, "clicked");
    QQuickItem* draft = waitDrawn(QStringLiteral("callDeviceNameDraft"));
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->property("text").toString(), QStringLiteral("Null Input"));
    EXPECT_EQ(draft->property("placeholderText").toString(), QStringLiteral("Nom dans ZelvoChat"));
    draft->setProperty("text", QStringLiteral("Micro du salon"));
    // As with the switches, a text set from code isn't an edit by the user, so the signal that
    // carries the draft to the model is emitted by hand.
    QMetaObject::invokeMethod(draft, "textEdited");
    QQuickItem* save = waitDrawn(QStringLiteral("callDeviceRenameSave"));
    ASSERT_TRUE(save);
    EXPECT_EQ(save->property("text").toString(), QStringLiteral("Enregistrer"));
    QMetaObject::invokeMethod(save, "clicked");
    ASSERT_TRUE(processEventsUntil([&] { return rows().contains(QStringLiteral("Micro du salon")); }));
    saveWindowScreenshot(window, QStringLiteral("preferences-calls.png"));

    // Unplugged, it stays the choice, shown as disconnected.
    ASSERT_TRUE(pactl({QStringLiteral("unload-module"), *module}));
    // The missing device has no row of its own: row 0 takes the words about the disconnected
    // device and becomes the current one, and a last row is added to settle on the default for
    // good.
    ASSERT_TRUE(
        refreshedUntil([&] { return rows().value(0) == QStringLiteral("Par défaut · périphérique déconnecté"); }));
    EXPECT_EQ(microphone->property("currentIndex").toInt(), 0);
    EXPECT_EQ(rows().last(), QStringLiteral("Toujours utiliser le périphérique par défaut"));
    // Still the source's name: neither the refreshes without the device nor the new name given to
    // it touched the stored choice.
    EXPECT_EQ(profile.store.value(QStringLiteral("call.microphone"), QString()), QStringLiteral("zelvo_test_mic"));
    EXPECT_TRUE(warnings.empty()) << warnings.text();
}

// The relay address sheet through its own controls: a plain-http host is refused under the field
// and the sheet stays; an address typed without a scheme is stored with it, and the sheet closes.
TEST_F(PreferencesWindowTest, TheRelayAddressSheetRefusesAPlainHttpHostAndStoresTheNormalisedAddress)
{
    QtWarnings warnings;
    DesktopProfile& profile = startBob();
    QQuickWindow& window = profile.window();
    profile.app().openPreferences();
    zelvo::EnrollmentRelaySheet& sheet =
        *profile.app().workspace()->layout()->preferences()->deviceSetup()->enrollmentRelay();
    // Opened through the model; from here on the address is typed and saved through the sheet's
    // own controls.
    sheet.open();
    QQuickItem* field = waitDrawn(QStringLiteral("enrollmentRelayAddress"));
    ASSERT_TRUE(field);
    EXPECT_EQ(field->property("placeholderText").toString(), QStringLiteral("https://relais.parlume.fr"));
    EXPECT_TRUE(shown(&window, QStringLiteral("Laisse ce champ vide pour utiliser le relais par défaut.")));
    // Puts a text in the field, announces the edit and presses save. It doesn't wait for the
    // outcome, because one call ends with an error and the other with the sheet closing.
    const auto type = [&](const QString& text) {
        field->setProperty("text", text);
        QMetaObject::invokeMethod(field, "textEdited");
        QMetaObject::invokeMethod(waitDrawn(QStringLiteral("enrollmentRelaySave")), "clicked");
    };

    type(QStringLiteral("http://relais.example.org"));
    QQuickItem* error = waitDrawn(QStringLiteral("enrollmentRelayError"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->property("text").toString(),
              QStringLiteral("Entre une adresse HTTPS valide ou l’adresse locale http://127.0.0.1:8765."));
    EXPECT_TRUE(sheet.shown());
    // The refused address must leave no trace in the store, which is why the key's absence is
    // checked and not just its value.
    EXPECT_FALSE(profile.store.contains(QStringLiteral("enrollment-relay")));

    type(QStringLiteral("  relais.example.org/ "));
    // Waits for the model and for the drawn field, as the field may stay on screen a little longer
    // than the model says.
    ASSERT_TRUE(processEventsUntil(
        [&] { return !sheet.shown() && !drawnOne(window, QStringLiteral("enrollmentRelayAddress")); }));
    EXPECT_EQ(profile.store.value(QStringLiteral("enrollment-relay"), QString()),
              QStringLiteral("https://relais.example.org"));
    EXPECT_TRUE(warnings.empty()) << warnings.text();
}

// Bob's two computers on one account: the one in front of him lists itself first and the other by
// the end of its id, renames it, suspends it until « Rétablir l’accès », then revokes it, each
// through the section's own buttons, dialogs and menu; the other computer sees each change in its
// own answers from the relay.
TEST_F(PreferencesWindowTest, TheAccountsOtherComputerIsRenamedSuspendedRestoredAndRevokedFromTheList)
{
    QtWarnings warnings;
    // The second computer reaches the relay from 127.0.0.2, another network of the same machine.
    RelayGate elsewhere{quint16(relay.port())};
    elsewhere.comeFrom(QHostAddress(QStringLiteral("127.0.0.2")));
    RelayConfiguration secondConfiguration = b.configuration(elsewhere.address());
    // Both computers use Bob's device b; the token is what lets the relay tell one from the other,
    // so it has to differ from the first one.
    secondConfiguration.token = QStringLiteral("secondComputerNNNNNNNNNNNNNNNNNNNNNNNNNNNNN");
    // Registered before Bob's profile starts, so the first list his section receives already has
    // two computers.
    relay.addDevice(secondConfiguration);
    DesktopProfile& profile = startBob();
    QQuickWindow& window = profile.window();
    // Declared after the gate it connects through, so it is destroyed first at the end of the
    // test.
    DesktopProfile second(b, ConversationSettings::fromConfiguration(secondConfiguration), clock,
                          QDateTime::fromSecsSinceEpoch(relay.now(), Qt::UTC));
    zelvo::AccountDevicesSettings& seen = *second.app().workspace()->layout()->preferences()->accountPane()->devices();
    // What the second computer reads of the list, the way its own section does.
    const auto secondReads = [&]() -> zelvo::AccountDevicesSettings& {
        runTask(seen.load(secondConfiguration, false, {}));
        return seen;
    };

    profile.app().openPreferences();
    choose(QStringLiteral("Compte et appareils"));
    zelvo::AccountDevicesSettings& devices =
        *profile.app().workspace()->layout()->preferences()->accountPane()->devices();
    ASSERT_TRUE(processEventsUntil([&] {
        return drawnTexts(window, QStringLiteral("accountDeviceStatus")).size() == 2;
    })) << devices.error().toStdString();
    const QStringList statuses = drawnTexts(window, QStringLiteral("accountDeviceStatus"));
    EXPECT_EQ(statuses.front(), QStringLiteral("Cet appareil"));
    EXPECT_TRUE(statuses.back().startsWith(QStringLiteral("Identifiant · "))) << statuses.back().toStdString();
    // The section reported this computer: its kind and the name the desktop gives it.
    EXPECT_EQ(devices.rows().front().kind, QStringLiteral("computer"));
    // Kept now, because after the revocation the row that holds it is gone and the last check
    // needs the identifier.
    const QString otherId = devices.rows().back().id;
    // The other computer's row is the second: its rename button and its menu.
    const auto secondOf = [&](const QString& name) {
        const std::vector<QQuickItem*> found = drawnNamed(window, name);
        return found.empty() ? nullptr : found.back();
    };
    EXPECT_EQ(drawnNamed(window, QStringLiteral("accountDeviceMenu")).size(), 1u) << "this computer has no menu";
    // An entry of the other computer's menu, chosen.
    const auto fromMenu = [&](const QString& entry) {
        QMetaObject::invokeMethod(secondOf(QStringLiteral("accountDeviceMenu")), "clicked");
        QQuickItem* item = waitDrawn(entry);
        return item && QMetaObject::invokeMethod(item, "triggered");
    };

    // Renamed « Portable » through the rename dialog.
    QMetaObject::invokeMethod(secondOf(QStringLiteral("renameAccountDevice")), "clicked");
    QQuickItem* field = waitDrawn(QStringLiteral("accountDeviceNameField"));
    ASSERT_TRUE(field);
    // One character over the limit: 80 is the longest name accepted, and the save button is what
    // refuses a longer one.
    field->setProperty("text", QString(81, QChar('x')));
    EXPECT_FALSE(waitDrawn(QStringLiteral("saveAccountDeviceName"))->isEnabled()) << "81 characters";
    // The spaces and the line break around the name are dropped on the way, so both computers read
    // plain "Portable".
    field->setProperty("text", QStringLiteral("  Portable \n"));
    QMetaObject::invokeMethod(waitDrawn(QStringLiteral("saveAccountDeviceName")), "clicked");
    ASSERT_TRUE(processEventsUntil(
        [&] { return drawnTexts(window, QStringLiteral("accountDeviceName")).contains(QStringLiteral("Portable")); }));
    // front() is right here although the first computer reads the same device at the back: each
    // computer lists itself first.
    EXPECT_EQ(secondReads().rows().front().name, QStringLiteral("Portable"));
    saveWindowScreenshot(window, QStringLiteral("account-devices.png"));

    // Suspended after the confirmation: the second computer is refused until it is restored.
    ASSERT_TRUE(fromMenu(QStringLiteral("suspendAccountDevice")));
    QQuickItem* confirm = waitDrawn(QStringLiteral("confirmSuspendAccountDevice"));
    ASSERT_TRUE(confirm);
    EXPECT_TRUE(shown(&window, QStringLiteral("Une fois Portable à jour, rétablis son accès depuis cet écran.")));
    QMetaObject::invokeMethod(confirm, "clicked");
    ASSERT_TRUE(processEventsUntil([&] {
        return drawnTexts(window, QStringLiteral("accountDeviceStatus")).contains(QStringLiteral("Accès suspendu"));
    }));
    // Proves that the suspension holds at the relay and isn't just a label in the first computer's
    // list.
    EXPECT_FALSE(secondReads().error().isEmpty());
    EXPECT_EQ(seen.rows().size(), 2) << "a refused refresh keeps the list it had";

    ASSERT_TRUE(fromMenu(QStringLiteral("restoreAccountDevice")));
    // Waits for the end of the request as well as for the label to go, so the second computer asks
    // once the relay has restored it.
    ASSERT_TRUE(processEventsUntil([&] {
        return !devices.busy() &&
               !drawnTexts(window, QStringLiteral("accountDeviceStatus")).contains(QStringLiteral("Accès suspendu"));
    }));
    EXPECT_EQ(secondReads().error(), QString());

    // Checked at this point because the steps so far, the suspension included, must log nothing.
    // The refusals provoked below do log, so the end of the test examines the warnings one by one.
    EXPECT_TRUE(warnings.empty()) << warnings.text();
    // The account limited to this computer's address: the other one is refused from 127.0.0.2
    // until the limit is lifted.
    zelvo::AccountNetworkAccessSettings& access = *qvariant_cast<zelvo::AccountNetworkAccessSettings*>(
        profile.app().workspace()->layout()->preferences()->property("networkAccess"));
    // This test doesn't open the pane that holds the setting, so it activates the setting itself
    // to have it loaded.
    access.setActive(true);
    ASSERT_TRUE(processEventsUntil([&] { return access.loaded() && !access.busy(); }));
    access.setRestricted(true);
    access.setAddressesText(QStringLiteral("127.0.0.1"));
    runTask(access.saveNow());
    EXPECT_EQ(access.notice(), QStringLiteral("Réglage enregistré."));
    EXPECT_EQ(secondReads().error(), QStringLiteral("L’adresse IP de ce réseau n’est pas autorisée pour ce compte."));
    // Lifted before the revocation, so that the error read afterwards can be about the token and
    // not about the address.
    access.setRestricted(false);
    runTask(access.saveNow());
    EXPECT_EQ(secondReads().error(), QString());

    // Revoked: gone from the list at once, and the relay refuses the second computer's token.
    ASSERT_TRUE(fromMenu(QStringLiteral("revokeAccountDevice")));
    QQuickItem* confirmRevoke = waitDrawn(QStringLiteral("confirmRevokeAccountDevice"));
    ASSERT_TRUE(confirmRevoke);
    EXPECT_TRUE(shown(&window, QStringLiteral("Portable perdra l’accès au compte sur le relais. Les données déjà "
                                              "présentes sur cet appareil resteront sur place.")));
    QMetaObject::invokeMethod(confirmRevoke, "clicked");
    ASSERT_TRUE(
        processEventsUntil([&] { return drawnTexts(window, QStringLiteral("accountDeviceStatus")).size() == 1; }));
    EXPECT_EQ(devices.error(), QString());
    EXPECT_EQ(secondReads().error(), QStringLiteral("Le serveur a refusé le jeton de cet appareil."));
    // Kept in one named list so that begin and end belong to the same object.
    const QList<zelvo::AccountDeviceRow> left = devices.rows();
    EXPECT_TRUE(
        std::none_of(left.begin(), left.end(), [&](const zelvo::AccountDeviceRow& row) { return row.id == otherId; }));
    // The relay client logs the refused address and the revoked computer its refused token;
    // nothing else went wrong.
    for (const QString& warning : warnings.list())
        EXPECT_TRUE(warning.contains(QStringLiteral("accountIPDenied")) ||
                    warning == QStringLiteral("The relay refused this device's credential"))
            << warning.toStdString();
}
