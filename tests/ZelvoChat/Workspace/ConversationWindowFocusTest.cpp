// The focus tracker on a real offscreen window: an inactive application, a modal dialog open over
// the window (a sheet: no focus, but banners still show), a popover that is no sheet, a hidden
// window; and the shake on the manual clock: six moves of 43 ms, one shake for two wizzes in a
// row, a shake that stops where the user moved the window.

#include "ZelvoChat/Platform/ConversationWindowFocus.h"

#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include "ParlumeCore/Async/ContinuousClock.h"
#include "support/TaskRunner.h"

#include <gtest/gtest.h>

using namespace parlume::testing;

namespace {

const QByteArray windowWithSheets = R"(
import QtQuick
import QtQuick.Controls
ApplicationWindow {
    width: 300; height: 200
    Dialog { objectName: "sheet"; modal: true; width: 100; height: 80 }
    Popup { objectName: "popover"; width: 100; height: 80 }
}
)";

} // namespace

TEST(ConversationWindowFocusTest, TheApplicationTheWindowAndItsSheets)
{
    QQmlApplicationEngine engine;
    engine.loadData(windowWithSheets);
    ASSERT_EQ(engine.rootObjects().size(), 1);
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().front());
    ASSERT_TRUE(window);
    bool active = true;
    zelvo::ConversationWindowFocus focus;
    focus.setApplicationActive([&] { return active; });
    focus.setWindow(window);
    window->show();
    window->requestActivate();
    ASSERT_TRUE(processEventsUntil([&] { return focus.isFocused(); }));
    EXPECT_TRUE(focus.canPresentBanner());

    active = false;
    focus.refresh();
    EXPECT_TRUE(focus.isVisibleOnScreen());
    EXPECT_FALSE(focus.isFocused());
    EXPECT_FALSE(focus.canPresentBanner());
    active = true;
    focus.refresh();
    EXPECT_TRUE(focus.isFocused());

    QObject* sheet = window->findChild<QObject*>(QStringLiteral("sheet"));
    QObject* popover = window->findChild<QObject*>(QStringLiteral("popover"));
    ASSERT_TRUE(sheet && popover);
    QMetaObject::invokeMethod(sheet, "open");
    ASSERT_TRUE(processEventsUntil([&] { return !focus.isFocused(); }));
    EXPECT_TRUE(focus.canPresentBanner());
    QMetaObject::invokeMethod(sheet, "close");
    ASSERT_TRUE(processEventsUntil([&] { return focus.isFocused(); }));

    // A popover is no sheet.
    QMetaObject::invokeMethod(popover, "open");
    ASSERT_TRUE(processEventsUntil([&] { return popover->property("opened").toBool(); }));
    EXPECT_TRUE(focus.isFocused());

    window->hide();
    EXPECT_FALSE(focus.isFocused());
    EXPECT_FALSE(focus.isVisibleOnScreen());
    EXPECT_FALSE(focus.canPresentBanner());
}

TEST(ConversationWindowFocusTest, TwoWizzesInARowShakeOnceAndTheWindowComesBack)
{
    parlume::ManualClock clock;
    QQuickWindow window;
    window.setGeometry(100, 100, 300, 200);
    zelvo::ConversationWindowFocus focus;
    focus.setClock(&clock);
    focus.setWindow(&window);
    EXPECT_FALSE(focus.shakeWindow()) << "a hidden window does not shake";
    window.show();
    ASSERT_TRUE(processEventsUntil([&] { return window.isExposed(); }));

    QList<int> positions;
    ASSERT_TRUE(focus.shakeWindow());
    positions.append(window.x());
    // The second wizz, 20 ms later, starts nothing.
    clock.advance(std::chrono::milliseconds(20));
    EXPECT_TRUE(focus.shakeWindow());
    EXPECT_EQ(window.x(), positions.back());
    clock.advance(std::chrono::milliseconds(23));
    drainEvents();
    for (int step = 0; step < 6 && focus.isShaking(); ++step) {
        positions.append(window.x());
        clock.advance(std::chrono::milliseconds(43));
        drainEvents();
    }
    EXPECT_EQ(positions, (QList<int>{92, 108, 94, 105, 97, 100}));
    EXPECT_FALSE(focus.isShaking());
    EXPECT_EQ(window.position(), QPoint(100, 100));

    // Moved by the user during a shake: the shake stops there.
    ASSERT_TRUE(focus.shakeWindow());
    window.setPosition(40, 60);
    clock.advance(std::chrono::milliseconds(43));
    drainEvents();
    EXPECT_FALSE(focus.isShaking());
    EXPECT_EQ(window.position(), QPoint(40, 60));

    // Maximised, it does not shake.
    window.showMaximized();
    EXPECT_FALSE(focus.shakeWindow());
}
