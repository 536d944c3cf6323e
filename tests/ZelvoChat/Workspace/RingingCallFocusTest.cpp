// A call from outside must never take the keyboard from what the user is typing in: Bob's « Appel »
// window rings above his other windows as the window manager stacks them and leaves the focus on
// his workspace, where a stray Escape stays and declines nothing. Once he
// clicks it, it has the keyboard; declined, it goes and gives the keyboard back to the workspace.
// Only a real window manager decides focus and stacking, so the program runs on a desktop of its
// own (ZELVO_OWN_X_DESKTOP: Xvfb and openbox), asked through the X server as any pager would.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QQuickItem>

#include <xcb/xcb.h>

#include "ZelvoChat/Calls/CallWindowHost.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Platform/linux/X11Display.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/CallWindows.h"
#include "support/DesktopProfile.h"
#include "support/QuickItems.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;

namespace {

// The desktop as the window manager keeps it: which window is active, their stacking, the states
// and hints of each.
class Desktop {
public:
    xcb_window_t active() const
    {
        const QByteArray value = x.property(x.root(), x.atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
        return value.size() >= 4 ? windowAt(value, 0) : XCB_WINDOW_NONE;
    }
    // The managed windows, bottom first.
    std::vector<xcb_window_t> stacking() const
    {
        const QByteArray value = x.property(x.root(), x.atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW);
        std::vector<xcb_window_t> windows;
        for (qsizetype at = 0; at + 4 <= value.size(); at += 4)
            windows.push_back(windowAt(value, at));
        return windows;
    }
    // Whether `window` stands above every other managed window.
    bool onTop(const QWindow& window) const
    {
        const std::vector<xcb_window_t> order = stacking();
        return !order.empty() && order.back() == id(window);
    }
    bool hasState(const QWindow& window, const char* state) const
    {
        const QByteArray value = x.property(id(window), x.atom("_NET_WM_STATE"), XCB_ATOM_ATOM);
        const xcb_atom_t wanted = x.atom(state);
        for (qsizetype at = 0; at + 4 <= value.size(); at += 4) {
            if (windowAt(value, at) == wanted) return true;
        }
        return false;
    }
    bool viewable(const QWindow& window) const { return x.viewable(id(window)); }
    static xcb_window_t id(const QWindow& window) { return static_cast<xcb_window_t>(window.winId()); }

private:
    static std::uint32_t windowAt(const QByteArray& value, qsizetype at)
    {
        std::uint32_t word = 0;
        std::memcpy(&word, value.constData() + at, sizeof word);
        return word;
    }

    zelvo::X11Display x;
};

// Keys as the user types them, through the X server to whichever window has the focus.
bool typeKey(const char* key)
{
    return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(key)}) == 0;
}
// The user's click at `point` of `window`, where the window manager sees it.
bool clickAt(const QWindow& window, QPoint point)
{
    return QProcess::execute(QStringLiteral("xdotool"),
                             {QStringLiteral("mousemove"), QStringLiteral("--window"),
                              QString::number(Desktop::id(window)), QString::number(point.x()),
                              QString::number(point.y()), QStringLiteral("click"), QStringLiteral("1")}) == 0;
}

// Counts the Escape presses a window receives.
class EscapeCount : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) ++count;
        return false;
    }
};

class RingingCallFocusTest : public ::testing::Test {
protected:
    RingingCallFocusTest()
    {
        enrolAsFriends(relay, relay.address(), a, b);
        alices = start(a, b);
        bobs = start(b, a);
        alices->root().setSelection(b.id);
    }
    ~RingingCallFocusTest() override
    {
        alices.reset();
        bobs.reset();
    }
    std::unique_ptr<DesktopProfile> start(const TestDevice& device, const TestDevice& contact)
    {
        return startShownProfile(device, accountOf(device, relay.address(), {contact.contact()}), clock, relay.now(),
                                 {900, 640});
    }
    bool until(const std::function<bool()>& condition) { return untilOnClock(clock, condition); }

    TestRelay relay;
    TestDevice a = alice();
    TestDevice b = bob();
    ManualClock clock;
    std::unique_ptr<DesktopProfile> alices;
    std::unique_ptr<DesktopProfile> bobs;
    Desktop desktop;
};

} // namespace

TEST_F(RingingCallFocusTest, TheRingingWindowComesOnTopWithoutTheKeyboardAndGivesItBackOnceDeclined)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QQuickWindow& workspace = bobs->window();
    auto& host = dynamic_cast<zelvo::CallWindowHost&>(bobs->root().callWindows().callWindow());
    QWindow* ringing = host.window();
    ASSERT_TRUE(ringing);
    // Alice calls from another machine: her own call's window, which comes forward with the
    // keyboard as the user's own action should, stays off this desktop.
    dynamic_cast<zelvo::CallWindowHost&>(alices->root().callWindows().callWindow()).attach(nullptr);
    // Bob is typing in his workspace.
    workspace.requestActivate();
    ASSERT_TRUE(until([&] { return desktop.active() == Desktop::id(workspace) && workspace.isActive(); }));

    ASSERT_TRUE(until([&] {
        QQuickItem* start = clickable(&alices->window(), QStringLiteral("Appel audio"));
        return start && start->isEnabled() && QMetaObject::invokeMethod(start, "clicked");
    }));
    ASSERT_TRUE(until([&] { return bobs->root().context().video.sounds().ringing() && desktop.viewable(*ringing); }));
    EXPECT_EQ(ringing->title(), QStringLiteral("Appel"));
    EXPECT_TRUE(until([&] { return desktop.onTop(*ringing); })) << "the ringing window stands above the others";
    EXPECT_TRUE(desktop.hasState(*ringing, "_NET_WM_STATE_ABOVE")) << "and stays there while it rings";
    EXPECT_TRUE(until([&] { return desktop.active() == Desktop::id(workspace) && workspace.isActive(); }))
        << "the focus stays on the workspace";
    EXPECT_EQ(QGuiApplication::focusWindow(), &workspace);

    // A key meant for the workspace goes there, and declines nothing.
    EscapeCount escapes;
    workspace.installEventFilter(&escapes);
    ASSERT_TRUE(typeKey("Escape"));
    ASSERT_TRUE(until([&] { return escapes.count == 1; })) << "the workspace kept the keyboard";
    EXPECT_TRUE(bobs->root().context().video.sounds().ringing());
    EXPECT_TRUE(ringing->isVisible());

    // Bob's click gives it the keyboard; declined, it goes and the workspace has the keyboard again.
    ASSERT_TRUE(clickAt(*ringing, {4, 4}));
    ASSERT_TRUE(until([&] { return desktop.active() == Desktop::id(*ringing) && ringing->isActive(); }));
    auto* quick = qobject_cast<QQuickWindow*>(ringing);
    ASSERT_TRUE(quick);
    QQuickItem* decline = clickable(quick, QStringLiteral("Refuser"));
    ASSERT_TRUE(decline && QMetaObject::invokeMethod(decline, "clicked"));
    ASSERT_TRUE(until([&] { return !desktop.viewable(*ringing); }));
    EXPECT_FALSE(bobs->root().context().video.sounds().ringing());
    EXPECT_TRUE(until([&] { return desktop.active() == Desktop::id(workspace) && workspace.isActive(); }))
        << "the keyboard went back to the workspace";
    EXPECT_EQ(QGuiApplication::focusWindow(), &workspace);
    workspace.removeEventFilter(&escapes);
}
