// The workspace window's layout driven through its own QML, in the application as the entry point
// composes it, with Bob's profile and Alice's device on the loopback relay: Alice's message shows
// in Bob's sidebar; Bob searches by typing in the field, opens a conversation with a click, goes
// back with the rail's conversations entry, and narrows the window under 800 points.

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QTest>

#include "ParlumeCore/Direct/RelayClient.h"
#include "ZelvoChat/Workspace/DesktopWorkspaceModel.h"
#include "ZelvoChat/Workspace/NavigationRailModel.h"
#include "ZelvoChat/Workspace/SidebarConversationListModel.h"
#include "ZelvoChat/Workspace/WorkspaceModel.h"
#include "relay/LoopbackRelay.h"
#include "support/DesktopProfile.h"
#include "support/QtPrinters.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

using namespace parlume;
using namespace parlume::testing;

namespace {

QStringList warnings;

void recordWarning(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (message.startsWith(QLatin1String("This plugin does not support"))) return;
    if (message.startsWith(QStringLiteral("QNetworkReplyImplPrivate::error: Internal problem"))) return;
    if (type != QtDebugMsg && type != QtInfoMsg) warnings.append(message);
}

QQuickItem* item(QQuickWindow& window, const char* name)
{
    return window.findChild<QQuickItem*>(QString::fromLatin1(name));
}

// Clicks the middle of `target` as laid out now: the window renders a frame first, so the views
// have placed what the models changed.
void click(QQuickWindow& window, QQuickItem* target)
{
    ASSERT_TRUE(target);
    window.grabWindow();
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
}

QQuickItem* row(QQuickItem* list, int index)
{
    QQuickItem* delegate = nullptr;
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, delegate), Q_ARG(int, index));
    return delegate;
}

} // namespace

TEST(WorkspaceViewTest, TheUserSearchesOpensAConversationGoesBackAndNarrowsTheWindow)
{
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(recordWarning);
    {
        const TestDevice a = alice();
        const TestDevice b = bob();
        LoopbackRelay relay;
        ManualClock clock;
        enrolAsFriends(relay, relay.address(), a, b);
        DesktopProfile bobs(b, accountOf(b, relay.address(), {a.contact(), carol().contact(), dave().contact()}), clock,
                            QDateTime::fromSecsSinceEpoch(relay.now(), Qt::UTC));
        QQuickWindow& window = bobs.window();
        window.show();
        window.requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_TRUE(processEventsUntil([&] { return bobs.directory().relayEvents().connected(); }));

        zelvo::DesktopWorkspaceModel& layout = *bobs.app().workspace()->layout();
        zelvo::SidebarConversationListModel& sidebar = *layout.sidebar();
        QQuickItem* list = item(window, "conversationList");
        ASSERT_TRUE(list);
        EXPECT_TRUE(item(window, "navigationRail")->isVisible());
        EXPECT_EQ(list->property("count").toInt(), 3);

        // Alice writes: her conversation comes first, with her message under her name.
        runTask(RelayClient(a.configurationWith(b, relay.address()), clock)
                    .send(a.text(b, QStringLiteral("<b>Salut</b> Bob")), {}));
        ASSERT_TRUE(processEventsUntil([&] { return !sidebar.rows().empty() && !sidebar.rows()[0].preview.isEmpty(); }))
            << "Alice's message never reached the sidebar";
        EXPECT_EQ(sidebar.rows()[0].id, a.id);
        EXPECT_EQ(sidebar.rows()[0].preview, QStringLiteral("<b>Salut</b> Bob"));
        EXPECT_EQ(bobs.app().workspace()->layout()->rail()->unreadBadge(), QStringLiteral("1"));

        // Typing in the search field filters as the user types; the clear button brings all back.
        QQuickItem* search = item(window, "sidebarSearch");
        ASSERT_TRUE(search);
        search->forceActiveFocus();
        for (const char key : {'c', 'a', 'r'})
            QTest::keyClick(&window, key);
        EXPECT_EQ(sidebar.search(), QStringLiteral("car"));
        EXPECT_EQ(list->property("count").toInt(), 1);
        click(window, item(window, "clearSearch"));
        EXPECT_EQ(sidebar.search(), QString());
        EXPECT_EQ(list->property("count").toInt(), 3);

        // A click on Alice's row opens her conversation.
        window.grabWindow();
        click(window, row(list, 0));
        EXPECT_EQ(bobs.root().selection(), a.id);
        EXPECT_TRUE(row(list, 0)->property("selected").toBool());

        // The rail's conversations entry closes it again.
        click(window, item(window, "navigation-conversations"));
        EXPECT_EQ(bobs.root().selection(), std::nullopt);

        // Narrow, with a conversation open: only the detail column, with a back button.
        click(window, row(list, 0));
        window.setWidth(799);
        ASSERT_TRUE(processEventsUntil([&] { return layout.compact(); }));
        EXPECT_FALSE(item(window, "sidebar")->isVisible());
        EXPECT_FALSE(item(window, "navigationRail")->isVisible());
        click(window, item(window, "compactBack"));
        EXPECT_EQ(bobs.root().selection(), std::nullopt);
        EXPECT_TRUE(item(window, "sidebar")->isVisible());
        EXPECT_EQ(item(window, "sidebar")->width(), item(window, "workspaceContent")->width() - layout.railWidth() - 1);
        window.setWidth(800);
        ASSERT_TRUE(processEventsUntil([&] { return !layout.compact(); }));
        EXPECT_EQ(item(window, "sidebar")->width(), layout.sidebarWidth());
    }
    drainEvents(20);
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}
