// The others' shared screens in windows of their own, on a table of screens: which windows stay
// open as shares end and the user closes them, where a new one opens, which one the remembered
// layout takes, and the 16:9 box the share's tile gets in a window.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "ZelvoChat/Calls/SharedScreenWindows.h"
#include "support/TableScreens.h"

using parlume::testing::TableScreens;
using zelvo::CallRoomTile;
using zelvo::CallWindowPlacement;
using zelvo::SharedScreenWindows;

namespace {

// Builds a listed screen share whose key also serves as the name in its label. Passing local as
// true marks it as this device's own, which open() must refuse.
CallRoomTile share(const QString& key, bool local = false)
{
    CallRoomTile tile;
    tile.key = key;
    tile.label = QStringLiteral("Écran de ") + key;
    tile.isScreen = true;
    tile.isLocal = local;
    return tile;
}

// Keeps the order of windows(), so a comparison with its result checks the order of the windows as
// well as which ones are open.
QStringList keysOf(const SharedScreenWindows& windows)
{
    QStringList keys;
    for (const zelvo::SharedScreenWindow& window : windows.windows())
        keys << window.key;
    return keys;
}

} // namespace

TEST(SharedScreenWindows, AWindowClosesWithItsShareOrByHandAndOpensOncePerShare)
{
    TableScreens screens;
    SharedScreenWindows windows(screens);
    // Watching starts before the first open(), so the single signal expected below also proves
    // that first openings and refused keys raise nothing.
    QSignalSpy raised(&windows, &SharedScreenWindows::activationRequested);
    // The shares must be listed before open() is called, since a key that follow() has not given,
    // such as "dave", gets no window.
    windows.follow({share("bob"), share("carol"), share("own", true)});
    windows.open("bob");
    windows.open("carol");
    windows.open("own");
    windows.open("dave");
    EXPECT_EQ(keysOf(windows), (QStringList{"bob", "carol"})) << "never this device's own nor a share not listed";
    // The frame is consistent with a usable area of 1440 × 875 at the origin: (1440 - 960) / 2 =
    // 240 and (875 - 560) / 2 = 157.5.
    EXPECT_EQ(windows.windows().front().frame, QRectF(240, 157.5, 960, 560)) << "centred on the active screen";
    windows.open("bob");
    EXPECT_EQ(keysOf(windows).size(), 2) << "the same share twice shows one window";
    ASSERT_EQ(raised.size(), 1);
    EXPECT_EQ(raised[0][0].toString(), QStringLiteral("bob"));

    // Bob's picture comes: his window's tile follows it; his share ends: his window closes.
    CallRoomTile showing = share("bob");
    showing.showsVideo = true;
    windows.follow({showing, share("carol")});
    EXPECT_EQ(SharedScreenWindows::tileIn(windows.tiles(), "bob"), showing);
    // Each call gives the whole list again, so leaving bob out is what ends his share.
    windows.follow({share("carol")});
    EXPECT_EQ(keysOf(windows), (QStringList{"carol"}));
    // A key without a tile gives a default tile, not an error.
    EXPECT_EQ(SharedScreenWindows::tileIn(windows.tiles(), "bob"), CallRoomTile{});
    windows.closedByUser("carol");
    // Closing a window already gone must change nothing.
    windows.closedByUser("carol");
    EXPECT_TRUE(windows.windows().empty());
    EXPECT_TRUE(windows.tiles().empty());
    EXPECT_FALSE(windows.placement()) << "nothing open, nothing to remember";

    // A remembered place on the second screen.
    const CallWindowPlacement remembered{"Acme/W27/HDMI-2", QRectF(0.5, 0, 0.5, 0.5), false};
    // Carol's share is still listed although her window was closed by hand, so it can open again
    // without another follow().
    windows.open("carol", remembered);
    // The remembered frame is in fractions of the screen's area. With 1000 × 800 starting at x =
    // 1440, the left edge is 1440 + 0.5 × 1000 = 1940 and the size 500 × 400.
    EXPECT_EQ(windows.windows().front().frame, QRectF(1940, 0, 500, 400));
}

TEST(SharedScreenWindows, TheRememberedLayoutTakesTheActiveWindowElseTheFirstStillOnTheDesktop)
{
    struct Case {
        const char* name;
        SharedScreenWindows::Seen bob;
        SharedScreenWindows::Seen carol;
        std::optional<QRectF> taken;
    };
    const QRectF left(0, 0, 720, 437.5);
    const QRectF right(720, 437.5, 720, 437.5);
    // A minimized window still counts as on the desktop, so bob's is taken although not shown. A
    // window neither shown nor minimized does not count, and with no other there is no placement.
    for (const Case& c : std::vector<Case>{
             {"one minimized, one shown: the first", {left, false, true, false}, {right, true}, left},
             {"the active one first", {left, true}, {right, true, false, true}, right},
             {"only hidden ones", {left, false}, {right, false}, std::nullopt},
         }) {
        TableScreens screens;
        SharedScreenWindows windows(screens);
        windows.follow({share("bob"), share("carol")});
        windows.open("bob");
        windows.open("carol");
        for (const auto& [key, seen] : {std::pair{"bob", c.bob}, std::pair{"carol", c.carol}})
            windows.windowChanged(key, seen.frame, seen.shown, seen.minimized, seen.active, false);
        const std::optional<CallWindowPlacement> placement = windows.placement();
        ASSERT_EQ(placement.has_value(), c.taken.has_value()) << c.name;
        if (placement) {
            EXPECT_EQ(placement->display, QStringLiteral("Acme/W27/1234")) << c.name;
            // The frame comes back as fractions of the 1440 × 875 area: 720 / 1440 and 437.5 / 875
            // are both 0.5.
            EXPECT_EQ(placement->frame, c.taken == left ? QRectF(0, 0, 0.5, 0.5) : QRectF(0.5, 0.5, 0.5, 0.5))
                << c.name;
        }
    }
}

TEST(SharedScreenWindows, TheTileTakesTheLargest16By9BoxOfTheWindow)
{
    struct Case {
        QSizeF area;
        QSizeF box;
    };
    // At 1600 × 600 the height limits the box: 600 × 16 / 9 = 1600 / 1.5. At 800 × 900 the width
    // does: 800 × 9 / 16 = 450. An area without width comes back unchanged.
    for (const Case& c :
         std::vector<Case>{{{1600, 600}, {1600.0 / 1.5, 600}}, {{800, 900}, {800, 450}}, {{0, 300}, {0, 300}}}) {
        const QSizeF box = SharedScreenWindows::fittedBox(c.area);
        EXPECT_NEAR(box.width(), c.box.width(), 1e-9) << c.area.width();
        EXPECT_NEAR(box.height(), c.box.height(), 1e-9) << c.area.width();
    }
}
