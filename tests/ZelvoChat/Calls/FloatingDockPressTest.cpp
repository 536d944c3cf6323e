// The press on a panel or a task bar that lowers the expanded floating video: which presses count
// by the screens' edges (the window server asked only in the strips), how one press is followed
// to its one end whichever release comes first, and the video's level around it: watched only
// while expanded, below the others for the press, back on top and raised after it.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QSignalSpy>

#include "ZelvoChat/Calls/CallPictureInPicture.h"
#include "ZelvoChat/Calls/FloatingDockPress.h"
#include "support/DesktopWindowFakes.h"
#include "support/TableScreens.h"
#include "support/TaskRunner.h"

using namespace zelvo;
using parlume::testing::drainEvents;
using zelvo::testing::FakeDesktop;

namespace {

// One screen with a task bar along its bottom.
const std::vector<DockScreen> oneScreen{{QRectF(0, 0, 1440, 875), QRectF(0, 0, 1440, 835)}};
// 860 lies between the visible frame's bottom (835) and the screen's bottom (875), so a press here
// counts by position alone, without a look at the windows.
const QPointF onTaskBar(700, 860);

struct Fixture {
    Fixture() { desktop->windows = {{50, 7, QRectF(0, 835, 1440, 40), false, true}}; }
    parlume::ManualClock clock;
    std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
    // Members are built in this order: the press takes the desktop and the clock, and the spy
    // takes the press, so each must stand below what it uses.
    FloatingDockPress press{desktop, [] { return oneScreen; }, clock};
    QSignalSpy changes{&press, &FloatingDockPress::pressChanged};
    // The user presses at `point`, the button held.
    void down(QPointF point)
    {
        // Set before the press is reported, because a press whose button already reads as up is
        // dropped.
        desktop->buttonDown = true;
        press.mouseDown(point);
    }
};

// The argument of each pressChanged in the order sent, true for a start and false for an end, so a
// missing or doubled end shows in one comparison.
std::vector<bool> told(const QSignalSpy& spy)
{
    std::vector<bool> out;
    for (const QList<QVariant>& each : spy)
        out.push_back(each.front().toBool());
    return out;
}

} // namespace

TEST(DockPress, APressCountsOutsideTheVisibleFrameOrOnADockWithinTheEdgeStrips)
{
    // Two screens side by side; the first keeps 40 points at its bottom for a panel.
    const std::vector<DockScreen> screens{{QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1040)},
                                          {QRectF(1920, 0, 1280, 1024), QRectF(1920, 0, 1280, 1024)}};
    struct Case {
        const char* name;
        QPointF press;
        bool onDock;
        bool counts;
        bool asked;
    };
    // The strips are less than 160 points deep: 1080 - 920.5 = 159.5 is inside, 1080 - 920 = 160
    // is not. The first screen's visible frame ends at 1040, so 1060 counts unasked. The second
    // screen spans 1920 to 3200, which puts 3199 one point from its right edge and 2560 in its
    // middle, 640 from both sides.
    const Case cases[] = {
        {"in the bottom panel's strip", {900, 1060}, false, true, false},
        {"159 points above the bottom, on a dock", {900, 920.5}, true, true, true},
        {"159 points above the bottom, on a window", {900, 920.5}, false, false, true},
        {"160 points above the bottom", {900, 920}, true, false, false},
        {"159 points from the left edge", {159, 500}, true, true, true},
        {"near the top only", {900, 10}, true, false, false},
        {"the second screen's right edge", {3199, 500}, true, true, true},
        {"the middle of the second screen", {2560, 500}, true, false, false},
        {"off every screen", {-5, 500}, true, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        bool asked = false;
        // The window question is passed as a callback, so the flag it sets tells whether it was
        // needed, apart from its answer.
        EXPECT_EQ(dockPressCounts(k.press, screens,
                                  [&] {
                                      asked = true;
                                      return k.onDock;
                                  }),
                  k.counts);
        EXPECT_EQ(asked, k.asked) << "the window server is asked only in the strips";
    }
}

TEST(DockPress, APressIsToldOnceWhicheverReleaseComesFirst)
{
    struct Case {
        const char* name;
        std::function<void(Fixture&)> release;
    };
    const Case cases[] = {
        {"the desktop's release", [](Fixture& f) { f.press.mouseUp(); }},
        {"a release in this application",
         [](Fixture&) {
             // Sent to a plain object that knows nothing of the press, so the release has to be
             // noticed application-wide. sendEvent delivers before it returns, hence no draining
             // here.
             QMouseEvent up(QEvent::MouseButtonRelease, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
             QObject target;
             QCoreApplication::sendEvent(&target, &up);
         }},
        {"the button found up",
         [](Fixture& f) {
             // No release is reported in this case: the button only reads as up, and the check
             // that falls due on the clock has to find it.
             f.desktop->buttonDown = false;
             f.clock.advance(FloatingDockPress::releaseCheck);
             drainEvents();
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Fixture f;
        f.down(onTaskBar);
        EXPECT_TRUE(f.press.pressed());
        k.release(f);
        EXPECT_FALSE(f.press.pressed());
        // The other ways the same release may come find no press.
        f.desktop->buttonDown = false;
        f.press.mouseUp();
        // Three intervals leave room for a check still waiting from the press; a second false in
        // the list would give it away.
        f.clock.advance(FloatingDockPress::releaseCheck * 3);
        drainEvents();
        EXPECT_EQ(told(f.changes), (std::vector<bool>{true, false}));
    }

    Fixture f;
    // Called directly instead of through down(), which would hold the button.
    f.press.mouseDown(onTaskBar);
    EXPECT_TRUE(f.changes.empty()) << "a press whose button is up by the time it is read";
    f.down(QPointF(700, 400));
    EXPECT_TRUE(f.changes.empty()) << "a press on a window";
    f.down(onTaskBar);
    // Listeners get no closing false from stop(), so they must undo by themselves whatever the
    // true started.
    f.press.stop();
    EXPECT_FALSE(f.press.pressed());
    EXPECT_EQ(told(f.changes), std::vector<bool>{true}) << "stopped during a press: no end told";
}

TEST(DockPress, TheExpandedVideoStepsBelowTheOthersForAPressOnAPanel)
{
    parlume::testing::TableScreens screens;
    parlume::ManualClock clock;
    auto desktop = std::make_shared<FakeDesktop>();
    desktop->windows = {{50, 7, QRectF(0, 835, 1440, 40), false, true}};
    CallPictureInPicture floating(screens, nullptr, nullptr, desktop, &clock, [] { return oneScreen; });
    // Listening from before show(), so the single raise counted after the first press also proves
    // that opening and expanding asked for none.
    QSignalSpy raises(&floating, &CallPictureInPicture::raiseRequested);
    floating.show({}, false);
    ASSERT_TRUE(floating.isOpen());
    EXPECT_EQ(desktop->watches, 0) << "a compact video watches no press";

    floating.toggleExpanded();
    ASSERT_TRUE(floating.expanded());
    EXPECT_EQ(desktop->watches, 1);
    desktop->buttonDown = true;
    // Goes through the desktop's watch, as a real press would, so it arrives only while the video
    // is expanded.
    desktop->press(true, onTaskBar);
    EXPECT_TRUE(floating.belowOthers());
    desktop->buttonDown = false;
    desktop->press(false, onTaskBar);
    EXPECT_FALSE(floating.belowOthers());
    EXPECT_EQ(raises.size(), 1) << "back on top and to the front";

    desktop->buttonDown = true;
    desktop->press(true, onTaskBar);
    ASSERT_TRUE(floating.belowOthers());
    // Collapsing mid-press ends the watch, so no release will follow to restore the level; the
    // collapse must do it, and without a raise, the count staying at 1.
    floating.toggleExpanded();
    EXPECT_FALSE(floating.belowOthers()) << "collapsed during a press: on top again at once";
    EXPECT_EQ(desktop->watches, 0);
    EXPECT_EQ(raises.size(), 1);

    // Expanded again so that a watch exists for close() to end; the count is already 0 while
    // compact.
    floating.toggleExpanded();
    floating.close();
    EXPECT_EQ(desktop->watches, 0) << "closed";
}
