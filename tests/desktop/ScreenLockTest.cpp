// A locked screen covers the workspace window: the session's screensaver, a test service on the
// private session bus, locks and unlocks, and the focus tracker follows; a screen already locked
// when the tracker starts counts too.

#include "ZelvoChat/Platform/ConversationWindowFocus.h"

#include <QQuickWindow>

#include "support/FakeScreenSaver.h"
#include "support/TaskRunner.h"

#include <gtest/gtest.h>

using namespace parlume::testing;

TEST(ScreenLockTest, ALockedScreenCoversTheWindow)
{
    FakeScreenSaver screensaver;
    ASSERT_TRUE(screensaver.registered());
    QQuickWindow window;
    zelvo::ConversationWindowFocus focus;
    focus.setApplicationActive([] { return true; });
    focus.setWindow(&window);
    focus.followScreenLock(QDBusConnection::sessionBus());
    window.show();
    window.requestActivate();
    ASSERT_TRUE(processEventsUntil([&] { return focus.isFocused(); }));
    EXPECT_TRUE(focus.isVisibleOnScreen());

    screensaver.setActive(true);
    ASSERT_TRUE(processEventsUntil([&] { return !focus.isFocused(); }));
    EXPECT_FALSE(focus.isVisibleOnScreen());
    EXPECT_FALSE(focus.canPresentBanner());
    EXPECT_FALSE(focus.windowHasFocus());

    screensaver.setActive(false);
    ASSERT_TRUE(processEventsUntil([&] { return focus.isFocused(); }));
    EXPECT_TRUE(focus.isVisibleOnScreen());
}

TEST(ScreenLockTest, AScreenLockedBeforeTheStartCounts)
{
    FakeScreenSaver screensaver(true);
    ASSERT_TRUE(screensaver.registered());
    QQuickWindow window;
    zelvo::ConversationWindowFocus focus;
    focus.setApplicationActive([] { return true; });
    focus.setWindow(&window);
    window.show();
    window.requestActivate();
    ASSERT_TRUE(processEventsUntil([&] { return focus.isFocused(); }));
    focus.followScreenLock(QDBusConnection::sessionBus());
    EXPECT_TRUE(processEventsUntil([&] { return focus.screenLocked(); }));
    EXPECT_FALSE(focus.isFocused());
}
