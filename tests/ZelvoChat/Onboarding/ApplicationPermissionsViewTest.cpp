// The permissions checklist: each row's badge, request and settings button follow what the desktop
// tells of the permission, a request asks the desktop once and reads the state again, a row
// unfolds to its settings, the sharing of call availability is the one stored switch, and
// « Terminer » ends it.

#include "ZelvoChat/Onboarding/ApplicationPermissionsView.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "ParlumeCore/Settings/SettingsStore.h"
#include "support/MemoryNotificationCenter.h"
#include "support/MemorySystemSettings.h"
#include "support/TaskRunner.h"

#include <gtest/gtest.h>

namespace {

using namespace parlume::testing;
using zelvo::ApplicationPermissionsView;
using zelvo::NotificationAuthorization;
using zelvo::SettingsPane;

const QString checkInSettings = QStringLiteral("Accès à vérifier dans les réglages système");
const QString openSettings = QStringLiteral("Ouvrir les réglages système");
const QString revokeInSettings = QStringLiteral("Révoquer l’accès dans les réglages");

TEST(ApplicationPermissionsViewTest, TheRowsFollowTheDesktop)
{
    struct Row {
        const char* name;
        std::optional<NotificationAuthorization> authorization; // none: no notification centre
        QString badge;
        bool granted;
        bool requestable;
        QString settings;
    };
    const Row rows[] = {
        {"authorized", NotificationAuthorization::authorized, QStringLiteral("Accès autorisé"), true, false,
         revokeInSettings},
        {"denied", NotificationAuthorization::denied, QStringLiteral("Accès désactivé"), false, false, openSettings},
        // Still to decide: the request under the row, no way to settings yet.
        {"never asked", NotificationAuthorization::notDetermined, QString(), false, true, QString()},
        {"no centre", std::nullopt, checkInSettings, false, false, openSettings},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MemoryNotificationCenter center;
        MemorySystemSettings settings;
        if (row.authorization) center.setAuthorization(*row.authorization);
        ApplicationPermissionsView view(
            {.notifications = row.authorization ? &center : nullptr, .settings = &settings});
        // Before the desktop answers, the notifications row has no state at all.
        EXPECT_TRUE(view.rows().front().badge.isEmpty());
        EXPECT_FALSE(view.rows().front().requestable);
        EXPECT_TRUE(view.rows().front().settingsTitle.isEmpty());
        view.show();
        ASSERT_TRUE(processEventsUntil([&] { return view.rows().front().badge == row.badge; }));
        ASSERT_TRUE(processEventsUntil([&] { return view.rows().front().requestable == row.requestable; }));
        const auto shown = view.rows();
        ASSERT_EQ(shown.size(), 6);
        EXPECT_EQ(shown[0].title, QStringLiteral("Recevoir les notifications"));
        EXPECT_EQ(shown[0].granted, row.granted);
        EXPECT_EQ(shown[0].settingsTitle, row.settings);
        // The desktop tells nothing of the microphone and the camera: the user checks them there.
        EXPECT_EQ(shown[1].title, QStringLiteral("Utiliser le micro"));
        EXPECT_EQ(shown[2].title, QStringLiteral("Activer la vidéo en appel"));
        for (const int index : {1, 2}) {
            EXPECT_EQ(shown[index].badge, checkInSettings);
            EXPECT_FALSE(shown[index].requestable);
            EXPECT_EQ(shown[index].settingsTitle, openSettings);
        }
    }
}

// Where the application can try, the microphone and the camera read as what opens: granted only
// for a device that opened, denied for one that refused this user, to check without any.
TEST(ApplicationPermissionsViewTest, TheMicrophoneAndTheCameraReadAsWhatOpens)
{
    using zelvo::CaptureAccess;
    struct Row {
        const char* name;
        CaptureAccess microphone, camera;
        QString microphoneBadge, cameraBadge;
    };
    const Row rows[] = {
        {"both open", CaptureAccess::opens, CaptureAccess::opens, QStringLiteral("Accès autorisé"),
         QStringLiteral("Accès autorisé")},
        {"the camera refuses this user", CaptureAccess::opens, CaptureAccess::refused, QStringLiteral("Accès autorisé"),
         QStringLiteral("Accès désactivé")},
        {"none of either", CaptureAccess::none, CaptureAccess::none, checkInSettings, checkInSettings},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MemoryNotificationCenter center;
        ApplicationPermissionsView view({.notifications = &center, .captureAccess = [&row](SettingsPane device) {
                                             return device == SettingsPane::microphone ? row.microphone : row.camera;
                                         }});
        EXPECT_TRUE(view.rows()[1].badge.isEmpty()) << "a state before any device was tried";
        view.show();
        ASSERT_TRUE(processEventsUntil([&] {
            return view.rows()[1].badge == row.microphoneBadge && view.rows()[2].badge == row.cameraBadge;
        })) << view.rows()[1].badge.toStdString()
            << " / " << view.rows()[2].badge.toStdString();
        EXPECT_FALSE(view.rows()[1].requestable);
        EXPECT_FALSE(view.rows()[2].requestable);
    }
}

// Transcription needs nothing of the desktop; seeing and placing other windows is what the display
// server lets any client do: all of it on X11, sharing through the desktop's chooser and no window
// placing on Wayland, nothing to judge without a display.
TEST(ApplicationPermissionsViewTest, TheWindowRowsFollowTheDisplayServer)
{
    using zelvo::DisplaySession;
    const QString granted = QStringLiteral("Accès autorisé");
    struct Row {
        const char* name;
        DisplaySession display;
        QString screenBadge, windowsBadge;
        bool windowsDenied;
    };
    const Row rows[] = {
        {"X11", DisplaySession::x11, granted, granted, false},
        {"Wayland", DisplaySession::wayland, checkInSettings, QStringLiteral("Accès restreint par le système"), true},
        {"no display", DisplaySession::unknown, checkInSettings, checkInSettings, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ApplicationPermissionsView view({.display = row.display});
        EXPECT_TRUE(view.rows()[5].badge.isEmpty()) << "no state before the first read";
        view.show();
        ASSERT_TRUE(processEventsUntil([&] { return !view.rows()[5].badge.isEmpty(); }));
        const auto shown = view.rows();
        ASSERT_EQ(shown.size(), 6);
        EXPECT_EQ(shown[3].title, QStringLiteral("Transcrire les messages vocaux"));
        EXPECT_EQ(shown[3].explanation, QStringLiteral("Transcrire les messages vocaux sur cet appareil."));
        EXPECT_EQ(shown[3].badge, granted);
        EXPECT_EQ(shown[4].title, QStringLiteral("Partager l’écran et son audio"));
        EXPECT_EQ(shown[4].badge, row.screenBadge);
        EXPECT_EQ(shown[4].granted, row.screenBadge == granted);
        EXPECT_EQ(shown[5].title, QStringLiteral("Remettre les fenêtres à leur place"));
        EXPECT_EQ(shown[5].badge, row.windowsBadge);
        EXPECT_EQ(shown[5].denied, row.windowsDenied);
        for (const int index : {3, 4, 5}) {
            EXPECT_FALSE(shown[index].requestable) << index << ": the desktop has nothing to ask";
            EXPECT_TRUE(shown[index].settingsTitle.isEmpty()) << index << ": no settings given";
        }
    }
}

TEST(ApplicationPermissionsViewTest, ARowUnfoldsToTheDesktopsPaneWhereItHasOne)
{
    MemoryNotificationCenter center;
    center.setAuthorization(NotificationAuthorization::authorized);
    // A desktop with a pane for notifications and the microphone, none for the camera.
    MemorySystemSettings settings({SettingsPane::notifications, SettingsPane::microphone});
    ApplicationPermissionsView view({.notifications = &center, .settings = &settings});
    view.show();
    ASSERT_TRUE(processEventsUntil([&] { return view.rows().front().granted; }));
    for (const auto& row : view.rows())
        EXPECT_FALSE(row.expanded);
    EXPECT_TRUE(view.rows()[2].settingsTitle.isEmpty());

    view.toggle(1);
    view.toggle(9);
    EXPECT_EQ(view.rows()[1].expanded, true);
    EXPECT_EQ(view.rows()[0].expanded, false);
    view.openSettings(2);
    view.openSettings(1);
    view.openSettings(0);
    view.openSettings(-1);
    EXPECT_EQ(settings.opened, (QList<SettingsPane>{SettingsPane::microphone, SettingsPane::notifications}));

    // Shown again, the sheet starts folded and reads the states anew.
    center.setAuthorization(NotificationAuthorization::denied);
    view.show();
    EXPECT_FALSE(view.rows()[1].expanded);
    ASSERT_TRUE(processEventsUntil([&] { return view.rows().front().denied; }));

    // No desktop settings at all: no button on any row.
    ApplicationPermissionsView bare({.notifications = &center});
    bare.show();
    ASSERT_TRUE(processEventsUntil([&] { return bare.rows().front().denied; }));
    for (const auto& row : bare.rows())
        EXPECT_TRUE(row.settingsTitle.isEmpty());
    bare.openSettings(0);
}

TEST(ApplicationPermissionsViewTest, ARequestAsksOnceAndReadsTheAnswer)
{
    MemoryNotificationCenter center;
    center.setAuthorization(NotificationAuthorization::notDetermined);
    ApplicationPermissionsView view({.notifications = &center});
    view.refresh();
    ASSERT_TRUE(processEventsUntil([&] { return view.rows().front().requestable; }));
    // Rows the desktop cannot ask about ask nothing.
    view.request(1);
    view.request(7);
    view.request(-1);
    EXPECT_FALSE(view.requesting());
    // A second press while the first runs, or once it has answered, asks nothing more.
    view.request(0);
    view.request(0);
    ASSERT_TRUE(processEventsUntil([&] { return view.rows().front().granted; }));
    EXPECT_FALSE(view.requesting());
    EXPECT_EQ(center.authorizationRequests, 1);
    EXPECT_FALSE(view.rows().front().requestable);

    QSignalSpy finished(&view, &ApplicationPermissionsView::finished);
    view.finish();
    EXPECT_EQ(finished.size(), 1);
}

// Back from the desktop's settings, the states are read again while the checklist shows; not
// once it has gone, by « Terminer » (the first start's sheet closes) or as the preferences' pane
// of another category is chosen (nothing closes).
TEST(ApplicationPermissionsViewTest, ComingBackToTheFrontReadsTheStatesAgain)
{
    struct Case {
        const char* name;
        void (ApplicationPermissionsView::*leave)();
        int finished;
    };
    for (const Case& c : {Case{"Terminer", &ApplicationPermissionsView::finish, 1},
                          Case{"another pane", &ApplicationPermissionsView::hide, 0}}) {
        SCOPED_TRACE(c.name);
        MemoryNotificationCenter center;
        center.setAuthorization(NotificationAuthorization::denied);
        ApplicationPermissionsView view({.notifications = &center});
        int finished = 0;
        QObject::connect(&view, &ApplicationPermissionsView::finished, [&] { ++finished; });
        const auto comeBack = [] { Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive); };
        view.show();
        ASSERT_TRUE(processEventsUntil([&] { return view.rows().front().denied; }));
        center.setAuthorization(NotificationAuthorization::authorized);
        comeBack();
        ASSERT_TRUE(processEventsUntil([&] { return view.rows().front().granted; }));
        (view.*c.leave)();
        EXPECT_EQ(finished, c.finished);
        center.setAuthorization(NotificationAuthorization::denied);
        // The memory centre answers at once: a read would have shown by now.
        comeBack();
        EXPECT_TRUE(view.rows().front().granted);
    }
}

// The switch is on before anyone touched it, and it is the stored setting itself: a change made
// elsewhere (the preferences' own switch) shows here, and one made here is stored.
TEST(ApplicationPermissionsViewTest, SharesCallAvailabilityThroughTheOneSetting)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    parlume::SettingsStore store(folder.filePath(QStringLiteral("settings.json")));
    ApplicationPermissionsView view({.store = &store});
    QSignalSpy changed(&view, &ApplicationPermissionsView::sharesCallAvailabilityChanged);
    EXPECT_TRUE(view.sharesCallAvailability());

    view.setSharesCallAvailability(false);
    EXPECT_FALSE(store.value(ApplicationPermissionsView::shareCallAvailabilityKey, true));
    EXPECT_FALSE(view.sharesCallAvailability());
    store.setValue(ApplicationPermissionsView::shareCallAvailabilityKey, true);
    EXPECT_TRUE(view.sharesCallAvailability());
    store.setValue(QStringLiteral("another.key"), 1);
    EXPECT_EQ(changed.size(), 2);
}

} // namespace
