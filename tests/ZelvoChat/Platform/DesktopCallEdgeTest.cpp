// The red strips of a running screen share: one per screen at the top of its work area, none
// where they cannot stay above, and windows that never take the focus nor a click.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>

#include "ZelvoChat/Platform/linux/DesktopCallEdge.h"

using zelvo::DesktopCallEdge;
using Screen = DesktopCallEdge::Screen;

// Checks the placing as plain arithmetic, with screens this machine need not have. A strip takes
// its left edge and width from the screen, its top from the work area, and is 3 high.
TEST(DesktopCallEdge, AStripPerScreenAlongTheTopOfItsWorkArea)
{
    // The whole screen first, then its work area: here a panel takes the top 32 rows, so the strip
    // starts at 32.
    const Screen laptop{{0, 0, 1920, 1080}, {0, 32, 1920, 1048}};
    const Screen right{{1920, 0, 2560, 1440}, {1920, 0, 2560, 1400}};
    // The work area begins 64 to the right of the screen's edge; the strip still starts at 0 and
    // spans all 1280.
    const Screen below{{0, 1080, 1280, 1024}, {64, 1080, 1216, 1024}};
    struct Case {
        const char* name;
        bool visible;
        std::vector<Screen> screens;
        // False stands for a session where windows cannot be positioned; no strip is then
        // expected, even during a share.
        bool placesWindows;
        std::vector<QRect> strips;
    };
    const Case cases[] = {
        {"no share", false, {laptop, right}, true, {}},
        {"one screen under a top panel", true, {laptop}, true, {{0, 32, 1920, 3}}},
        {"two screens, in their order", true, {laptop, right}, true, {{0, 32, 1920, 3}, {1920, 0, 2560, 3}}},
        {"a side panel keeps the strip full width", true, {below}, true, {{0, 1080, 1280, 3}}},
        {"a work area off its screen", true, {{{0, 0, 800, 600}, {5000, 5000, 10, 10}}}, true, {{0, 0, 800, 3}}},
        {"no screen at all", true, {}, true, {}},
        {"a session that places no window", true, {laptop, right}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The work area at 5000 lies outside its 800 by 600 screen, so the strip falls back to the
        // screen's own top, 0.
        EXPECT_EQ(DesktopCallEdge::stripsFor(c.visible, c.screens, c.placesWindows), c.strips);
    }
}

// The same rules on real windows, through one share from start to end.
TEST(DesktopCallEdge, TheStripsAreKeptWhileInPlaceAndNeverTakeTheFocusNorAClick)
{
    DesktopCallEdge edge;
    edge.update(true);
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    ASSERT_EQ(edge.windows().size(), QGuiApplication::screens().size());
    // A borrowed pointer: the edge owns the window, and after the update to false it must not be
    // used.
    QQuickWindow* strip = edge.windows().front().get();
    EXPECT_EQ(strip->geometry(),
              QRect(screen->geometry().left(), screen->availableGeometry().top(), screen->geometry().width(), 3));
    EXPECT_TRUE(strip->isVisible());
    EXPECT_TRUE(strip->flags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(strip->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(strip->flags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(strip->color(), QColor::fromRgbF(0.98f, 0.25f, 0.3f));

    edge.update(true);
    // The same address means the window was kept and not built again.
    EXPECT_EQ(edge.windows().front().get(), strip) << "a strip in place is kept";
    edge.update(false);
    EXPECT_TRUE(edge.windows().empty());
}
