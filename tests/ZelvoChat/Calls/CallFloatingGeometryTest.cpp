// The sizes of the floating video, its docked strip, the camera wall's grid and a shared screen
// beside its cameras, with the worked numbers the layouts are designed around.

#include <gtest/gtest.h>

#include "ZelvoChat/Calls/CallFloatingGeometry.h"
#include "support/RectExpectations.h"

using namespace zelvo::callfloating;

namespace {

// The expected values are written to two decimals, such as 432.05 for the square root of
// 186666.67, so a tolerance of 0.05 absorbs the rounding.
void expectRect(const QRectF& actual, const QRectF& expected, const char* what)
{
    parlume::testing::expectRectNear(actual, expected, 0.05, what);
}

} // namespace

// On the laptop a twelfth of 1440 x 875 is 105000, which in 16:9 gives 432.05 x 243.03. A margin
// of 16 at the right and bottom then puts the corner at 1440 - 432.05 - 16 = 991.95 and 875 -
// 243.03 - 16 = 615.97.
TEST(CallFloatingGeometryTest, SmallAndLargeFramesSitAtTheBottomRight)
{
    struct Case {
        const char* what;
        QRectF visible;
        bool sharing, verticalStack, large, wideStage;
        QRectF expected;
    };
    const QRectF laptop(0, 0, 1440, 875);
    // Two rows exercise the limits. A sixteenth of 3840 x 2160 would be 960 wide beside a share
    // and is cut to 425. On a screen 150 high the margins leave 150 - 32 = 118, so the width falls
    // to 118 x 16 / 9 = 209.78.
    const Case cases[] = {
        {"a twelfth of the area in 16:9", laptop, false, false, false, false, {991.95, 615.97, 432.05, 243.03}},
        {"a sixteenth beside a share", laptop, true, false, false, false, {1049.83, 648.53, 374.17, 210.47}},
        {"the share's width is capped", {0, 0, 3840, 2160}, true, false, false, false, {3399, 1904.94, 425, 239.06}},
        {"a column of cameras is 4:5", laptop, false, true, false, false, {1134.17, 496.71, 289.83, 362.29}},
        {"the visible frame's offset counts",
         {100, 30, 1440, 875},
         false,
         false,
         false,
         false,
         {1091.95, 645.97, 432.05, 243.03}},
        {"a short screen limits the width by the height",
         {0, 0, 2000, 150},
         false,
         false,
         false,
         false,
         {1774.22, 16, 209.78, 118}},
        {"large: the widest 16:9 inside the margins", laptop, false, false, true, false, {16, 67, 1408, 792}},
        {"large on a wide stage: the whole frame less its margins",
         laptop,
         false,
         false,
         true,
         true,
         {16, 16, 1408, 843}},
    };
    for (const Case& c : cases) {
        const QRectF frame = c.large ? defaultLargeFrame(c.visible, c.verticalStack, c.wideStage)
                                     : defaultSmallFrame(c.visible, c.sharing, c.verticalStack);
        expectRect(frame, c.expected, c.what);
    }
}

TEST(CallFloatingGeometryTest, RememberedFramesAreReadAndKeptInside)
{
    const QRectF visible(0, 0, 1000, 800);
    // Reaching 70 % in one direction is enough: 750 of 1000 in width, or exactly 560 of 800 in
    // height. 699 x 559 misses both by one point.
    EXPECT_TRUE(looksExpanded({0, 0, 750, 300}, visible));
    EXPECT_TRUE(looksExpanded({0, 0, 300, 560}, visible));
    EXPECT_FALSE(looksExpanded({0, 0, 699, 559}, visible));

    struct Case {
        const char* what;
        QRectF frame, expected;
    };
    // Position gives way before size: 900 + 300 overshoots 1000, so the left edge moves back to
    // 700 and the width stays 300. The size changes when the frame is larger than the screen
    // itself.
    const Case cases[] = {
        {"inside stays", {10, 20, 300, 200}, {10, 20, 300, 200}},
        {"past the right and bottom comes back", {900, 700, 300, 200}, {700, 600, 300, 200}},
        {"above the left and top comes back", {-50, -10, 300, 200}, {0, 0, 300, 200}},
        {"larger than the screen shrinks to it", {-10, 5, 1400, 900}, {0, 0, 1000, 800}},
    };
    for (const Case& c : cases)
        expectRect(keptInside(c.frame, visible), c.expected, c.what);
}

TEST(CallFloatingGeometryTest, DockedStripStandsAtTheTopRight)
{
    // The width does not grow in proportion to the screen: 800 to 900 adds 4, 900 to 1000 adds 16,
    // and 1440 gets no more than 1000.
    EXPECT_DOUBLE_EQ(dockedTileWidth(800), 164);
    EXPECT_DOUBLE_EQ(dockedTileWidth(1000), 184);
    EXPECT_DOUBLE_EQ(dockedTileWidth(1440), 184);
    EXPECT_DOUBLE_EQ(dockedTileWidth(900), 168);

    const QRectF visible(0, 0, 1000, 800);
    const DockedFrames cameras = dockedFrames(visible, 2, 0, true);
    // Two tiles of 184 x 327.11 make 654.22, and 18 of spacing brings the column to 672.22. The
    // strip is 184 + 12 = 196 wide and stands 8 from the right edge: 1000 - 196 - 8 = 796.
    expectRect(cameras.strip, {796, 8, 196, 672.22}, "two cameras: a column of 9:16 tiles");
    EXPECT_FALSE(cameras.full) << "cameras only have no full-height frame";
    expectRect(dockedFrames(visible, 0, 0, true).strip, {796, 8, 196, 100}, "no camera keeps 100 high");
    expectRect(dockedFrames({0, 0, 1000, 300}, 3, 0, true).strip, {796, 8, 196, 284},
               "a tall column stops at the screen");

    const DockedFrames share = dockedFrames(visible, 1, 16.0 / 9.0, false);
    // With 12 of the 420 taken by padding, the content is 408 high: 725.33 for the 16:9 share,
    // 229.5 for the 9:16 camera and 18 of spacing, 972.83 in all.
    expectRect(share.strip, {19.17, 8, 972.83, 420}, "beside a share: capped to about two thirds of the height");
    ASSERT_TRUE(share.full);
    // Here the width is given and the height follows: (1000 - 18) / (16/9 + 9/16) = 419.6, plus 12
    // of padding.
    expectRect(*share.full, {0, 0, 1000, 431.6}, "full height: the whole width at the top right");
}

TEST(CallFloatingGeometryTest, CameraWallChoosesTheWidestTiles)
{
    struct Case {
        const char* what;
        int count;
        QSizeF area;
        CameraWallGrid expected;
    };
    // The third number is a row's height, not a tile's 16:9 height. Four cameras in 600 with 8
    // between the rows get (600 - 8) / 2 = 296 each.
    const Case cases[] = {
        {"one camera fills 800 x 450", 1, {800, 450}, {1, 1, 450}},
        {"two cameras side by side in 1000 x 400", 2, {1000, 400}, {2, 1, 400}},
        {"four cameras in two rows of 1000 x 600", 4, {1000, 600}, {2, 2, 296}},
        {"no camera counts as one", 0, {800, 450}, {1, 1, 450}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cameraWallGrid(c.count, c.area), c.expected) << c.what;

    EXPECT_NEAR(cameraWallTileWidth(1, 1, {800, 450}), 800, 1e-9);
    EXPECT_NEAR(cameraWallTileWidth(1, 2, {1000, 400}), 348.44, 0.01);
    EXPECT_NEAR(cameraWallTileWidth(2, 2, {1000, 400}), 496, 1e-9);
    // The widths behind the choice of two columns for four cameras. One column is held back by its
    // height, (600 - 24) / 4 = 144, hence 256; three and four columns by their width, (1000 - 16)
    // / 3 = 328 and (1000 - 24) / 4 = 244.
    const double widths[] = {256, 496, 328, 244};
    for (int columns = 1; columns <= 4; ++columns)
        EXPECT_NEAR(cameraWallTileWidth(columns, 4, {1000, 600}), widths[columns - 1], 0.01) << columns;
}

TEST(CallFloatingGeometryTest, SharedScreenBesideItsCameras)
{
    struct Case {
        const char* what;
        QSizeF area;
        std::optional<QSizeF> share;
        bool forcedSide;
        ShareWithStrip expected;
    };
    // Unless the side is forced, these rows put the strip at the side where the panel is wider
    // than the share, 2.4 against 1.78, and below where it is narrower, 0.67 against 1.78 or 1
    // against 1.33.
    const Case cases[] = {
        {"a wide panel puts the strip at the side", {600, 250}, QSizeF(1920, 1080), false, {true, 120}},
        {"an unknown size reads as 16:9", {600, 250}, std::nullopt, false, {true, 120}},
        {"a tall panel puts the strip below", {400, 600}, QSizeF(1920, 1080), false, {false, 118}},
        {"the stacked layout keeps the strip at the side", {400, 600}, QSizeF(1920, 1080), true, {true, 80}},
        {"a zero size reads as 16:9", {400, 600}, QSizeF(0, 0), false, {false, 118}},
        {"a 4:3 share in a squarer panel goes above the strip", {400, 400}, QSizeF(4, 3), false, {false, 88}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shareWithStrip(c.area, c.share, c.forcedSide), c.expected) << c.what;

    EXPECT_EQ(stripTileSize({true, 120}, 0.5), QSizeF(120, 160)) << "a portrait camera's aspect stops at 0.75";
    // An aspect of 2 is kept in a strip at the side, 120 / 2 = 60, whereas the strip below stops
    // at 1.8 and gives 118 x 1.8 = 212.4.
    EXPECT_EQ(stripTileSize({true, 120}, 2), QSizeF(120, 60));
    const QSizeF wide = stripTileSize({false, 118}, 3);
    EXPECT_NEAR(wide.width(), 212.4, 1e-9) << "a very wide screen's aspect stops at 1.8";
    EXPECT_EQ(wide.height(), 118);

    // Three tiles share 500 less 24 of spacing, 158.67 each, and beside a share the width follows
    // in 9:16.
    const QSizeF portrait = rightEdgeTileSize({200, 500}, 3, true);
    EXPECT_NEAR(portrait.height(), 158.67, 0.01);
    EXPECT_NEAR(portrait.width(), 89.25, 0.01);
    EXPECT_NEAR(rightEdgeTileSize({200, 500}, 3, false).width(), 188, 1e-9) << "without a share: the whole width";
    EXPECT_EQ(rightEdgeTileSize({10, 10}, 0, false), QSizeF(1, 1)) << "a tiny space keeps one point";
}

TEST(CallFloatingGeometryTest, FloatingCameraGridSharesTheHeightBetweenItsRows)
{
    struct Case {
        const char* what;
        int count;
        QSizeF area;
        bool singleColumn;
        FloatingCameraGrid expected;
    };
    // The last number is the row height after gaps of 5: (400 - 5) / 2 = 197.5 and (400 - 10) / 3
    // = 130. Four rows in 10 would come out negative, 10 - 15, hence the floor of one point.
    const Case cases[] = {
        {"three cameras in two columns: two rows 5 apart", 3, {300, 400}, false, {2, 2, 197.5}},
        {"asked for one column: three rows", 3, {300, 400}, true, {1, 3, 130}},
        {"one camera alone takes one column", 1, {300, 400}, false, {1, 1, 400}},
        {"no camera still has one row", 0, {300, 400}, false, {1, 1, 400}},
        {"rows too many for the height keep one point", 4, {300, 10}, true, {1, 4, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(floatingCameraGrid(c.count, c.area, c.singleColumn), c.expected) << c.what;
}
