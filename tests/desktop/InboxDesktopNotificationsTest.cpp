// The inbox's message notifications on the desktop's notification service (the recording server
// on a private session bus): posted with sender and text, a click on one becomes a request to open
// its conversation, and turning previews off withdraws only the notifications that show a text.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Inbox/InboxNotifications.h"
#include "ZelvoChat/Notifications/ForegroundNotifications.h"
#include "ZelvoChat/Notifications/MessageNotificationNavigation.h"
#include "ZelvoChat/Platform/linux/FreedesktopNotificationCenter.h"
#include "support/RecordingNotificationServer.h"
#include "support/TaskRunner.h"

using namespace parlume;
using namespace parlume::testing;
using zelvo::InboxDecisions;
using zelvo::InboxNotifications;
using zelvo::InboxSelection;
using zelvo::MessageNotificationNavigation;

TEST(InboxDesktopNotifications, PostedClickedAndWithdrawnWhenPreviewsGoOff)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "no session bus: run through run-on-session-bus.sh";
    RecordingNotificationServer server;
    ASSERT_TRUE(server.start());
    zelvo::FreedesktopNotificationCenter center;
    MessageNotificationNavigation navigation;
    zelvo::ForegroundNotifications listener(navigation);
    listener.attach(&center);

    QTemporaryDir folder;
    SettingsStore settings(folder.filePath(QStringLiteral("settings.json")));
    ManualClock clock;
    const QDateTime noon(QDate(2026, 3, 14), QTime(12, 0), Qt::UTC);
    InboxNotifications::Environment environment;
    environment.notifications = &center;
    environment.settings = &settings;
    environment.clock = &clock;
    environment.currentDate = [noon] { return noon; };
    environment.timeZone = QTimeZone::utc();
    InboxNotifications inbox(environment);

    const QUuid alice = QUuid::createUuid();
    const QUuid group = QUuid::createUuid();
    const QUuid shown = QUuid::createUuid();
    inbox.decisions().notifyMessage(InboxSelection{alice}, alice, QStringLiteral("Alice"), std::nullopt,
                                    QStringLiteral("On se voit <demain> ?"), shown, noon.toSecsSinceEpoch());
    // Shown once the server answered with its id.
    ASSERT_TRUE(processEventsUntil([&] { return !runTask(center.delivered()).isEmpty(); }));
    ASSERT_EQ(server.notifies.size(), 1);
    EXPECT_EQ(server.notifies[0].summary, QStringLiteral("Alice"));
    EXPECT_EQ(server.notifies[0].body, QStringLiteral("On se voit &lt;demain&gt; ?"));

    // Previews switched off: what the centre shows with a text goes at once.
    settings.setValue(InboxDecisions::showMessagePreviewKey, false);
    ASSERT_TRUE(processEventsUntil([&] { return server.shown.isEmpty(); }));
    EXPECT_EQ(server.closeCalls, QList<uint>{server.notifies[0].id});

    // Posted while previews are off: neither sender nor text; it stays when the withdrawal runs again.
    const QUuid hidden = QUuid::createUuid();
    inbox.decisions().notifyMessage(InboxSelection{group}, alice, QStringLiteral("Alice"), std::nullopt,
                                    QStringLiteral("Secret"), hidden, noon.toSecsSinceEpoch());
    ASSERT_TRUE(processEventsUntil([&] { return !runTask(center.delivered()).isEmpty(); }));
    ASSERT_EQ(server.notifies.size(), 2);
    EXPECT_EQ(server.notifies[1].summary, QStringLiteral("ZelvoChat"));
    EXPECT_EQ(server.notifies[1].body, QStringLiteral("Nouveau message"));
    runTask(inbox.decisions().clearMessageNotifications());
    EXPECT_EQ(server.shown.size(), 1);
    EXPECT_EQ(server.closeCalls.size(), 1);

    // A click on the one left asks the workspace to open its conversation.
    server.invokeAction(server.notifies[1].id, QStringLiteral("default"));
    ASSERT_TRUE(processEventsUntil([&] { return navigation.request().has_value(); }));
    EXPECT_EQ(navigation.request()->destination, MessageNotificationNavigation::Destination::chat(group));
}
