// The preferences window in the running application, two profiles on the relay program: Alice
// reaches it from the rail, picks « Sombre » in « Apparence » and her window turns dark with the
// bubble colour she chose; in « Notifications » her test alert reaches the desktop's notification
// server, then she switches « Ne pas déranger » on over the current hour, and Bob's next message
// comes to her desktop silent.

#include <gtest/gtest.h>

#include "ZelvoChat/EndToEnd/TwoProfiles.h"

using namespace parlume::testing;
using namespace parlume::testing::endtoend;

namespace {

class PreferencesStoryTest : public TwoProfiles {};

} // namespace

TEST_F(PreferencesStoryTest, SombreAndQuietHoursFromTheRealWindow)
{
    Application alice(QStringLiteral("alice"), address(), folder.path());
    Application bob(QStringLiteral("bob"), address(), folder.path());
    startBoth(alice, QStringLiteral("alice_pref"), bob, QStringLiteral("bob_pref"));
    if (HasFatalFailure()) return;
    befriend(alice, bob, QStringLiteral("bob_pref"));
    if (HasFatalFailure()) return;

    // « Réglages » on the rail, then « Apparence » in the sidebar.
    alice.click({QStringLiteral("navigation-settings")});
    const Application::Item divider{QStringLiteral("preferencesDivider")};
    ASSERT_TRUE(alice.until([&] { return alice.read(divider, "visible").toBool(); }));
    const QString lightDivider = alice.read(divider, "color").toString();
    alice.click({QStringLiteral("preferencesCategory-3")});
    const Application::Item title{QStringLiteral("preferencesTitle")};
    ASSERT_TRUE(alice.until([&] { return alice.read(title, "text").toString() == QStringLiteral("Apparence"); }));
    alice.click({QStringLiteral("appearanceTheme")});
    alice.click({QStringLiteral("appearanceThemeChoice-2")});
    EXPECT_TRUE(alice.until([&] { return alice.read(divider, "color").toString() != lightDivider; }))
        << "the window stayed light";
    EXPECT_EQ(alice.get("workspace.layout.preferences.appearance", "themeIndex").toInt(), 2);
    // The dark palette is the one edited now; her bubbles take the colour picked.
    alice.click({QStringLiteral("paletteMode-1")});
    alice.call("workspace.layout.preferences.appearance", "pickFill", QJsonArray{QStringLiteral("#e8590c")});
    EXPECT_TRUE(alice.until([&] {
        return alice.get("workspace.layout.preferences.appearance", "fill").toString() == QStringLiteral("#e8590c");
    }));

    // « Envoyer une alerte de test »: the desktop's server takes it, and the pane says so.
    alice.click({QStringLiteral("preferencesCategory-9")});
    ASSERT_TRUE(alice.until([&] { return alice.read(title, "text").toString() == QStringLiteral("Notifications"); }));
    const qsizetype beforeTest = notifications.notifies.size();
    alice.click({QStringLiteral("notificationTestButton")});
    const Application::Item result{QStringLiteral("notificationTestResult")};
    ASSERT_TRUE(alice.until([&] { return !alice.read(result, "text").toString().isEmpty(); }));
    EXPECT_TRUE(alice.read(result, "text").toString().startsWith(QStringLiteral("Test envoyé.")))
        << alice.read(result, "text").toString().toStdString();
    ASSERT_GT(notifications.notifies.size(), beforeTest) << "the test alert did not reach the server";
    EXPECT_EQ(notifications.notifies[beforeTest].appName, QStringLiteral("ZelvoChat"));
    EXPECT_EQ(notifications.notifies[beforeTest].summary, QStringLiteral("ZelvoChat"));
    EXPECT_EQ(notifications.notifies[beforeTest].body, QStringLiteral("Notification de test"));

    // « Ne pas déranger » over the whole day, the current hour in it.
    const Application::Item quiet{QStringLiteral("quietHoursEnabled")};
    if (!alice.read(quiet, "checked").toBool()) alice.click(quiet);
    ASSERT_TRUE(alice.until([&] { return alice.read(quiet, "checked").toBool(); }));
    alice.call("workspace.layout.preferences.quietHours", "setStartText", QJsonArray{QStringLiteral("00:00")});
    alice.call("workspace.layout.preferences.quietHours", "setEndText", QJsonArray{QStringLiteral("23:59")});
    ASSERT_TRUE(alice.until(
        [&] { return alice.read({QStringLiteral("quietHoursEnd")}, "text").toString() == QStringLiteral("23:59"); }));

    // Alice away from her window: Bob's message reaches her desktop without a sound.
    alice.set("workspaceWindow", "visible", false);
    const qsizetype before = notifications.notifies.size();
    openConversation(bob);
    write(bob, QStringLiteral("Tu dors ?"));
    std::optional<std::decay_t<decltype(notifications.notifies.front())>> shown;
    EXPECT_TRUE(processEventsUntil(
        [&] {
            for (qsizetype i = before; i < notifications.notifies.size(); ++i) {
                const auto& notify = notifications.notifies[i];
                if (notify.body.contains(QStringLiteral("Tu dors ?")) ||
                    notify.body == zelvo::InboxDecisions::newMessageText) {
                    shown = notify;
                    return true;
                }
            }
            return false;
        },
        patience))
        << "no notification of Bob's message";
    // In quiet hours it goes at the lowest urgency, and the application plays nothing for it.
    if (shown) EXPECT_EQ(shown->hints.value(QStringLiteral("urgency")).toInt(), 0);
    EXPECT_TRUE(alice.running() && bob.running());
}
