// The call's notices that stand above every window, as an X server sees them, on a display of its
// own (ZELVO_OWN_X_DISPLAY): the share's red strips and « On ne t’entend plus » are windows the
// window manager leaves alone (override-redirect), so no manager can stack them under another
// window, move them, put them on one desktop only or list them among the windows to switch to.
// The notice stands 24 pixels below the top of the screen under the pointer, centred on it. The
// others' red pointers over a shared window are such windows too, each cut to its dot and name (an
// X server without a compositor would draw the rest black) and taking no click at all.

#include <gtest/gtest.h>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <QCursor>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegion>
#include <QScreen>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>

#include "ZelvoChat/Calls/CallAudioInterruptionPanel.h"
#include "ZelvoChat/Platform/linux/DesktopCallEdge.h"
#include "ZelvoChat/Platform/linux/DesktopCallScreens.h"
#include "ZelvoChat/ScreenShare/ScreenShareController.h"
#include "support/ScreenShareFakes.h"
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

    // The window's shape of `kind`, in its own coordinates; none when it has no shape of its own.
    std::optional<QRegion> shape(const QWindow& window, xcb_shape_sk_t kind)
    {
        const auto id = static_cast<xcb_window_t>(window.winId());
        xcb_shape_get_rectangles_reply_t* reply =
            xcb_shape_get_rectangles_reply(c, xcb_shape_get_rectangles(c, id, kind), nullptr);
        if (!reply) return std::nullopt;
        QRegion region;
        const xcb_rectangle_t* rectangles = xcb_shape_get_rectangles_rectangles(reply);
        for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply); ++i)
            region += QRect(rectangles[i].x, rectangles[i].y, rectangles[i].width, rectangles[i].height);
        std::free(reply);
        return region;
    }

    xcb_connection_t* c;
};

std::vector<QQuickWindow*> pointerPanels()
{
    std::vector<QQuickWindow*> out;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->objectName() == QLatin1String("sharedPointerPanel") && window->isVisible())
            out.push_back(qobject_cast<QQuickWindow*>(window));
    }
    return out;
}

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

TEST(X11CallNotices, TheOthersPointersStandUnmanagedOverTheSharedWindowShowingOnlyDotAndName)
{
    WarningWatch warnings;
    zelvo::testing::SharingRig rig;
    QQmlEngine engine;
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/ZelvoChat/ScreenShareOverlays.qml")));
    std::unique_ptr<QObject> made(component.createWithInitialProperties(
        {{QStringLiteral("outlines"), QVariant::fromValue(&rig.controller.outlines())},
         {QStringLiteral("pointers"), QVariant::fromValue(&rig.controller.pointerOverlay())}}));
    ASSERT_TRUE(made) << component.errorString().toStdString();

    SharedPointerOverlay& overlay = rig.controller.pointerOverlay();
    const QRectF shared(200, 150, 800, 600);
    overlay.show({{QStringLiteral("bob"), QStringLiteral("Bob"), {0.25, 0.75}},
                  {QStringLiteral("carol"), QStringLiteral("Carol"), {1, 1}}},
                 shared);
    ASSERT_TRUE(processEventsUntil([&] {
        const std::vector<QQuickWindow*> shown = pointerPanels();
        return shown.size() == 2 &&
               std::all_of(shown.begin(), shown.end(), [](QQuickWindow* w) { return w->isExposed(); });
    }));
    ServerView server;
    const std::map<QString, QPoint> spots{{QStringLiteral("Bob"), {400, 600}}, {QStringLiteral("Carol"), {1000, 750}}};
    for (QQuickWindow* panel : pointerPanels()) {
        SCOPED_TRACE(panel->title().toStdString());
        const std::optional<ServerView::Window> seen = server.read(*panel);
        ASSERT_TRUE(seen);
        EXPECT_TRUE(seen->overrideRedirect) << "on every desktop, above the managed windows, in no window list";
        EXPECT_TRUE(seen->viewable);
        EXPECT_EQ(seen->frame, QRect(spots.at(panel->title()) - QPoint(174, 12), QSize(184, 44)));
        EXPECT_TRUE(panel->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
        const std::optional<QRegion> input = server.shape(*panel, XCB_SHAPE_SK_INPUT);
        ASSERT_TRUE(input);
        EXPECT_TRUE(input->isEmpty()) << "every click goes to the window below";
        std::optional<QRegion> drawn;
        ASSERT_TRUE(processEventsUntil([&] {
            drawn = server.shape(*panel, XCB_SHAPE_SK_BOUNDING);
            return drawn && !drawn->contains(QPoint(0, 0));
        })) << "cut to its dot and name";
        EXPECT_TRUE(drawn->contains(QPoint(174, 12))) << "the dot";
        EXPECT_TRUE(drawn->contains(QPoint(160, 35))) << "the name, below the dot and to its left";
        EXPECT_FALSE(drawn->contains(QPoint(183, 43)));
    }

    // Carol stops; Bob's window moves to his new spot, the same window.
    QQuickWindow* bobs = nullptr;
    for (QQuickWindow* panel : pointerPanels())
        if (panel->title() == QStringLiteral("Bob")) bobs = panel;
    overlay.show({{QStringLiteral("bob"), QStringLiteral("Bob"), {0.5, 0.5}}}, shared);
    ASSERT_TRUE(processEventsUntil([&] { return pointerPanels() == std::vector<QQuickWindow*>{bobs}; }));
    EXPECT_TRUE(processEventsUntil([&] {
        const std::optional<ServerView::Window> seen = server.read(*bobs);
        return seen && seen->frame.topLeft() == QPoint(600 - 174, 450 - 12);
    }));
    // As the share's end hides them.
    overlay.hideAll();
    EXPECT_TRUE(processEventsUntil([&] { return pointerPanels().empty(); }));
}
