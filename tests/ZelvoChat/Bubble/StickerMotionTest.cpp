// How far a sticker beside its bubble leans for its place in the transcript's viewport.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ZelvoChat/Bubble/BubbleStickerEdges.h"

namespace {

using zelvo::StickerMotionEffect;

TEST(StickerMotionTest, DisplacementFollowsThePlaceInTheViewportInEightiethSteps)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char* what;
        double y;
        double height;
        double displacement;
    };
    const std::vector<Row> rows = {
        {"in the middle", 300, 600, 0},
        {"15 points below the top", 15, 600, -76.0 / 80},
        {"at the top", 0, 600, -1},
        {"above the viewport", -400, 600, -1},
        {"below the viewport", 2000, 600, 1},
        {"less than half a step below the middle", 300 + 600.0 / 330, 600, 0},
        {"more than half a step above the middle", 300 - 600.0 / 310, 600, -1.0 / 80},
        {"no viewport height", 15, 0, 0},
        {"no place", nan, 600, 0},
    };
    for (const Row& row : rows)
        EXPECT_DOUBLE_EQ(StickerMotionEffect::displacement(row.y, row.height), row.displacement) << row.what;

    // Exactly half a step goes away from the middle.
    EXPECT_DOUBLE_EQ(StickerMotionEffect::stepped(1.0 / 160), 1.0 / 80);
    EXPECT_DOUBLE_EQ(StickerMotionEffect::stepped(-1.0 / 160), -1.0 / 80);
    EXPECT_DOUBLE_EQ(StickerMotionEffect::stepped(1.7), 1);

    // At −76/80 the sticker turns 1.52° anticlockwise and moves 7.6 points left and 2.85 down.
    const double d = StickerMotionEffect::displacement(15, 600);
    const StickerMotionEffect motion;
    EXPECT_NEAR(d * motion.degrees(), -1.52, 1e-9);
    EXPECT_NEAR(d * motion.across(), -7.6, 1e-9);
    EXPECT_NEAR(d * motion.up(), 2.85, 1e-9);
}

} // namespace
