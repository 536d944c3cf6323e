// The call's notices that stand above every window, as an X server sees them, on a display of its
// own (ZELVO_OWN_X_DISPLAY): the share's red strips and « On ne t’entend plus » are windows the
// window manager leaves alone (override-redirect), so no manager can stack them under another
// window, move them, put them on one desktop only or list them among the windows to switch to.
// The notice stands 24 pixels below the top of the screen under the pointer, centred on it.

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <QCursor>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>

#include <cstdlib>
#include <memory>

#include "ZelvoChat/Calls/CallAudioInterruptionPanel.h"
#include "ZelvoChat/Platform/linux/DesktopCallEdge.h"
#include "ZelvoChat/Platform/linux/DesktopCallScreens.h"
#include "support/TaskRunner.h"
#include "support/WarningWatch.h"

using namespace zelvo;
using namespace parlume::testing;

namespace {

// What the X server holds of a window of ours, read on a connection of the test's own.
struct ServerView {
    ServerView() : c(xcb_connect(nullptr, nullptr)) {}
    ~ServerView() { xcb_disconnect(c); }

    struct Window {
        bool overrideRedirect = false;
        bool viewable = false;
        QRect frame;
    };
    std::optional<Window> read(const QWindow& window)
    {
        const auto id = static_cast<xcb_window_t>(window.winId());
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr);
        xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr);
        std::optional<Window> out;
        if (attributes && geometry) {
            out = Window{.overrideRedirect = attributes->override_redirect != 0,
                         .viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE,
                         .frame = QRect(geometry->x, geometry->y, geometry->width, geometry->height)};
        }
        std::free(attributes);
        std::free(geometry);
        return out;
    }

    xcb_connection_t* c;
};

} // namespace

TEST(X11CallNotices, TheShareStripsAreWindowsNoManagerStacksNorPlaces)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    DesktopCallEdge edge;
    edge.update(true);
    ASSERT_FALSE(edge.windows().empty());
    ASSERT_TRUE(processEventsUntil([&] { return edge.windows().front()->isExposed(); }));
    ServerView server;
    for (const auto& strip : edge.windows()) {
        const std::optional<ServerView::Window> seen = server.read(*strip);
        ASSERT_TRUE(seen);
        EXPECT_TRUE(seen->overrideRedirect);
        EXPECT_TRUE(seen->viewable);
        EXPECT_EQ(seen->frame, strip->geometry());
    }
}

TEST(X11CallNotices, TheMicrophoneNoticeStandsUnmanagedAtTheTopOfTheScreenUnderThePointer)
{
    WarningWatch warnings;
    DesktopCallScreens screens;
    CallAudioInterruptionPanel alert(screens);
    ASSERT_TRUE(alert.floats()) << "X11 lets the notice stand above the others";
    alert.update(true);

    QQmlEngine engine;
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/ZelvoChat/CallAudioInterruptionWindow.qml")));
    std::unique_ptr<QObject> made(
        component.createWithInitialProperties({{QStringLiteral("alert"), QVariant::fromValue(&alert)}}));
    auto* window = qobject_cast<QQuickWindow*>(made.get());
    ASSERT_TRUE(window) << component.errorString().toStdString();
    ASSERT_TRUE(processEventsUntil([&] { return window->isExposed(); }));

    ServerView server;
    const std::optional<ServerView::Window> seen = server.read(*window);
    ASSERT_TRUE(seen);
    EXPECT_TRUE(seen->overrideRedirect) << "on every desktop, above the managed windows, in no window list";
    EXPECT_TRUE(seen->viewable);
    EXPECT_GT(seen->frame.width(), 0);
    const QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    EXPECT_EQ(seen->frame.top(), screen->availableGeometry().top() + 24);
    EXPECT_NEAR(seen->frame.left() + seen->frame.width() / 2.0, screen->availableGeometry().center().x(), 1);
    EXPECT_TRUE(window->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(window->flags().testFlag(Qt::WindowTransparentForInput));
}
