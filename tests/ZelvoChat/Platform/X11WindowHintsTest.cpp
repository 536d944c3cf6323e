// The floating call video's window kind as the window manager keeps it, on a desktop of its own
// with a real window manager (ZELVO_OWN_X_DESKTOP): on every desktop, in neither the task bar nor
// the pager, above the others as the toolkit asks, shown for the first time or again after it was
// hidden, and asked of a window already shown too; an ordinary window beside it stays on the
// current desktop and listed.

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "ZelvoChat/Platform/linux/X11Display.h"
#include "ZelvoChat/Platform/linux/X11WindowHints.h"
#include "support/TaskRunner.h"

using namespace parlume::testing;

namespace {

// What the window manager holds of a window, read on a connection of the test's own.
struct Managed {
    zelvo::X11Display x;

    std::vector<std::uint32_t> words(const QWindow& window, const char* name, xcb_atom_t type) const
    {
        const QByteArray value = x.property(static_cast<xcb_window_t>(window.winId()), x.atom(name), type);
        std::vector<std::uint32_t> out(static_cast<std::size_t>(value.size() / 4));
        if (!out.empty()) std::memcpy(out.data(), value.constData(), out.size() * 4);
        return out;
    }
    bool hasState(const QWindow& window, const char* state) const
    {
        const std::vector<std::uint32_t> states = words(window, "_NET_WM_STATE", XCB_ATOM_ATOM);
        return std::find(states.begin(), states.end(), x.atom(state)) != states.end();
    }
    std::optional<std::uint32_t> desktop(const QWindow& window) const
    {
        const std::vector<std::uint32_t> value = words(window, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL);
        return value.empty() ? std::nullopt : std::optional(value.front());
    }
    // The window manager lists the window among those it manages.
    bool manages(const QWindow& window) const
    {
        const QByteArray value = x.property(x.root(), x.atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 1 << 16);
        const auto id = static_cast<std::uint32_t>(window.winId());
        for (qsizetype at = 0; at + 4 <= value.size(); at += 4) {
            std::uint32_t word = 0;
            std::memcpy(&word, value.constData() + at, 4);
            if (word == id) return true;
        }
        return false;
    }
    bool everywhereUnlisted(const QWindow& window) const
    {
        return desktop(window) == 0xFFFFFFFFu && hasState(window, "_NET_WM_STATE_SKIP_TASKBAR") &&
               hasState(window, "_NET_WM_STATE_SKIP_PAGER");
    }
};

std::unique_ptr<QQuickWindow> make(QQmlEngine& engine, const char* source)
{
    QQmlComponent component(&engine);
    component.setData(source, QUrl(QStringLiteral("qrc:/test/Hinted.qml")));
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
    EXPECT_TRUE(window) << component.errorString().toStdString();
    return window;
}

} // namespace

TEST(X11WindowHints, TheFloatingKindStandsOnEveryDesktopOutOfTheTaskBarAndThePager)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    Managed wm;
    ASSERT_TRUE(wm.x.open());
    QQmlEngine engine;
    const std::unique_ptr<QQuickWindow> floating = make(engine, R"(
        import QtQuick
        import ZelvoChat
        Window {
            id: w
            flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowDoesNotAcceptFocus | Qt.WindowStaysOnTopHint
            x: 100; y: 100; width: 320; height: 180
            visible: true
            EveryDesktopWindow { window: w }
        }
    )");
    const std::unique_ptr<QQuickWindow> ordinary = make(engine, R"(
        import QtQuick
        Window { x: 500; y: 100; width: 320; height: 180; visible: true }
    )");
    ASSERT_TRUE(floating && ordinary);
    ASSERT_TRUE(processEventsUntil([&] { return wm.manages(*floating) && wm.manages(*ordinary); }));
    EXPECT_TRUE(processEventsUntil([&] { return wm.everywhereUnlisted(*floating); }))
        << "desktop " << wm.desktop(*floating).value_or(0);
    EXPECT_TRUE(wm.hasState(*floating, "_NET_WM_STATE_ABOVE")) << "the toolkit's own state kept beside them";
    EXPECT_EQ(wm.desktop(*ordinary), 0u);
    EXPECT_FALSE(wm.hasState(*ordinary, "_NET_WM_STATE_SKIP_TASKBAR"));
    EXPECT_FALSE(wm.hasState(*ordinary, "_NET_WM_STATE_SKIP_PAGER"));

    // Withdrawn, the window loses its states; shown again, it has them back.
    floating->hide();
    ASSERT_TRUE(processEventsUntil([&] { return !wm.manages(*floating); }));
    floating->show();
    ASSERT_TRUE(processEventsUntil([&] { return wm.manages(*floating); }));
    EXPECT_TRUE(processEventsUntil([&] { return wm.everywhereUnlisted(*floating); })) << "shown again";
    EXPECT_TRUE(wm.hasState(*floating, "_NET_WM_STATE_ABOVE"));

    // Asked of a window the window manager holds already.
    zelvo::EveryDesktopWindow late;
    late.setWindow(ordinary.get());
    EXPECT_TRUE(processEventsUntil([&] { return wm.everywhereUnlisted(*ordinary); })) << "asked once shown";
}
