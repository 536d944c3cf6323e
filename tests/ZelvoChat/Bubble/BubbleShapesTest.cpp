// The remaining-life stroke's dash patterns, its marching rule and phase, the speech bubble's
// outline, the bubble's continuous corners, and where the reaction stickers' row goes under a
// bubble.

#include <gtest/gtest.h>

#include "ZelvoChat/Bubble/MessageWithReactionStickers.h"
#include "ZelvoChat/Bubble/RetentionStroke.h"
#include "ZelvoChat/Build/ContinuousCorners.h"

#include <cmath>

using namespace zelvo;
using parlume::MessageLifetime;

TEST(RetentionStrokeTest, dashTable)
{
    struct Case {
        MessageLifetime lifetime;
        RetentionStroke::Dash bubble;
        double iconBase;
    };
    const std::vector<Case> cases = {
        {MessageLifetime::oneMinute, {0.1, 4}, 0.1}, {MessageLifetime::fiveMinutes, {0.1, 4}, 0.1},
        {MessageLifetime::oneHour, {6, 5}, 1.7},     {MessageLifetime::oneDay, {9, 5}, 4},
        {MessageLifetime::thirtyHours, {9, 5}, 4},   {MessageLifetime::oneWeek, {14, 6}, 8},
        {MessageLifetime::permanent, {0, 5}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(parlume::rawValue(c.lifetime));
        EXPECT_EQ(RetentionStroke::dashPattern(c.lifetime, false), c.bubble);
        const auto icon = RetentionStroke::dashPattern(c.lifetime, true);
        EXPECT_DOUBLE_EQ(icon[0], c.iconBase * 5 / 6);
        EXPECT_DOUBLE_EQ(icon[1], c.lifetime == MessageLifetime::permanent ? 2.5 : 2.5);
    }
    // A one-hour icon: dashes of about 1.42 points, gaps of 2.5, a line of 1.3 unless given.
    EXPECT_NEAR(RetentionStroke::dashPattern(MessageLifetime::oneHour, true)[0], 1.4167, 1e-3);
    EXPECT_DOUBLE_EQ(RetentionStroke::lineWidth(std::nullopt, true), 1.3);
    EXPECT_DOUBLE_EQ(RetentionStroke::lineWidth(std::nullopt, false), 1.15);
    EXPECT_DOUBLE_EQ(RetentionStroke::lineWidth(2.0, true), 2.0);
    EXPECT_DOUBLE_EQ(RetentionStroke::lineWidth(2.0, false), 2.0);
}

TEST(RetentionStrokeTest, onlyAOneMinuteBubbleInAnActiveWindowWithoutReduceMotionMarches)
{
    struct Case {
        const char* what;
        MessageLifetime lifetime;
        bool icon, active, reduceMotion, marches;
    };
    const std::vector<Case> cases = {
        {"one minute", MessageLifetime::oneMinute, false, true, false, true},
        {"five minutes: the same dots, still", MessageLifetime::fiveMinutes, false, true, false, false},
        {"an inactive window", MessageLifetime::oneMinute, false, false, false, false},
        {"reduce motion", MessageLifetime::oneMinute, false, true, true, false},
        {"an icon never moves", MessageLifetime::oneMinute, true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RetentionStroke::animates(c.lifetime, c.icon, c.active, c.reduceMotion), c.marches);
    }
    // One whole period (4.1 points) a second.
    EXPECT_DOUBLE_EQ(RetentionStroke::marchPhase(12.0), 0);
    EXPECT_NEAR(RetentionStroke::marchPhase(12.5), 2.05, 1e-9);
    EXPECT_NEAR(RetentionStroke::marchPhase(-0.25), -1.025, 1e-9);
    // Drawn at twelve phases a second, each a twelfth of the period further.
    EXPECT_EQ(RetentionStroke::marchFrame(12.0), 0);
    EXPECT_EQ(RetentionStroke::marchFrame(12.5), 6);
    EXPECT_EQ(RetentionStroke::marchFrame(12.999), 11);
    EXPECT_EQ(RetentionStroke::marchFrame(-0.25), 9);
    EXPECT_NEAR(RetentionStroke::framePhase(6), 2.05, 1e-9);
}

TEST(RetentionStrokeTest, speechBubbleIsScaledFromItsDesignBox)
{
    const QString path = RetentionBubbleShape::svgPath(48, 24);
    EXPECT_TRUE(path.startsWith(QStringLiteral("M 42 11.5 C 42 16.75 33.5 21 23 21")));
    EXPECT_TRUE(path.contains(QStringLiteral("L 6 21 L 8.4 17.2")));
    EXPECT_TRUE(path.endsWith(QStringLiteral("42 11.5 Z")));
    // In its design box, the outline unchanged.
    EXPECT_EQ(RetentionBubbleShape::svgPath(24, 24),
              QStringLiteral("M 21 11.5 C 21 16.75 16.75 21 11.5 21 C 9.8 21 8.2 20.5 6.8 19.8 L 3 21 L 4.2 17.2 "
                             "C 3.4 15.7 3 13.7 3 11.5 C 3 6.8 6.8 3 11.5 3 C 16.8 3 21 6.8 21 11.5 Z"));
    // Scaled first, then moved to the rectangle's corner.
    EXPECT_TRUE(RetentionBubbleShape::svgPath(QRectF(10, 5, 48, 24))
                    .startsWith(QStringLiteral("M 52 16.5 C 52 21.75 43.5 26 33 26")));
}

// The corners leave each side with no bend (no curvature jump where a circular arc would
// start), reach as round as a circular corner of the same radius at their middle, stay inside
// the rectangle, and shrink to fit a short one; the walk along the outline measures it.
TEST(ContinuousCornersTest, outlineTable)
{
    struct Case {
        QRectF rect;
        double radius;
        double reach; // how far along each side the corner starts
    };
    const std::vector<Case> cases = {
        {{0, 0, 200, 60}, 14, 22.4}, // a bubble
        {{2, 2, 196, 56}, 12, 19.2}, // its stroke, moved in
        {{0, 0, 120, 30}, 14, 15},   // shorter than two corners: they meet halfway
        {{0, 0, 40, 40}, 0, 0},      // no rounding: the rectangle itself
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rect.height());
        const QPolygonF outline = ContinuousCorners::outline(c.rect, c.radius);
        ASSERT_FALSE(outline.isEmpty());
        EXPECT_NEAR(outline.front().x(), c.rect.left() + c.reach, 1e-9) << "starts where the top-left corner ends";
        EXPECT_NEAR(outline.front().y(), c.rect.top(), 1e-9);
        for (const QPointF& p : outline)
            EXPECT_TRUE(c.rect.adjusted(-1e-9, -1e-9, 1e-9, 1e-9).contains(p)) << p.x() << "," << p.y();
        const OutlineWalk walk(outline);
        if (c.reach == 0) {
            EXPECT_NEAR(walk.length(), 2 * (c.rect.width() + c.rect.height()), 1e-9);
            continue;
        }
        // Shorter than the square's perimeter, longer than with circular corners of the reach.
        const double square = 2 * (c.rect.width() + c.rect.height());
        EXPECT_LT(walk.length(), square);
        EXPECT_GT(walk.length(), square - 4 * (2 - M_PI / 2) * c.reach);
        // The walk comes back to its start; a little before it, it is still on the top side.
        EXPECT_NEAR(QLineF(walk.at(walk.length()), outline.front()).length(), 0, 1e-6);
        EXPECT_NEAR(walk.at(-1).y(), c.rect.top(), 0.05) << "a negative distance wraps to the end";
    }

    // The top-right corner of a bubble: its middle lies where a circular corner of 14 has its
    // middle (within a quarter point), and its first step off the side bends far less than a
    // circle of 14 would there.
    const QRectF rect(0, 0, 200, 60);
    const QPolygonF outline = ContinuousCorners::outline(rect, 14);
    const QPointF circleMiddle(200 - 14 + 14 / std::sqrt(2.0), 14 - 14 / std::sqrt(2.0));
    double nearest = 1e9;
    for (const QPointF& p : outline)
        nearest = std::min(nearest, QLineF(p, circleMiddle).length());
    EXPECT_LT(nearest, 0.6);
    // Beside the top side, 2 points into the corner, a circle of 14 has dropped 14 − √(14² − 2²).
    const OutlineWalk walk(outline);
    const double side = 200 - 2 * 22.4;
    const QPointF twoIn = walk.at(side + 2);
    EXPECT_LT(twoIn.y(), 14 - std::sqrt(14.0 * 14 - 4)) << "the corner bends in gradually";
}

TEST(MessageWithReactionStickersTest, layoutTable)
{
    struct Case {
        const char* what;
        MessageWithReactionStickers layout;
        std::optional<double> proposed;
        MessageWithReactionStickers::Measures measures;
        double width, height, rowTop, bubbleX;
    };
    const std::vector<Case> cases = {
        {"the row climbs 10 points over a 40-point bubble", {false, 10, 0}, 200, {{100, 40}, 80, 24}, 100, 54, 30, 0},
        {"the clearance is added under everything", {false, 10, 6}, 200, {{100, 40}, 80, 24}, 100, 60, 30, 0},
        {"an overlap past the bubble's top puts the row at the top",
         {false, 50, 2},
         200,
         {{100, 40}, 80, 24},
         100,
         42,
         0,
         0},
        {"a row wider than the bubble takes the narrower proposal",
         {false, 10, 0},
         150,
         {{100, 40}, 300, 24},
         150,
         54,
         30,
         0},
        {"without a proposal the row's ideal width", {false, 10, 0}, {}, {{100, 40}, 300, 24}, 300, 54, 30, 0},
        {"an outgoing bubble sits at the trailing edge", {true, 10, 0}, 200, {{100, 40}, 160, 24}, 160, 54, 30, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const double width = c.layout.width(c.proposed, c.measures);
        EXPECT_DOUBLE_EQ(width, c.width);
        EXPECT_DOUBLE_EQ(c.layout.height(c.measures), c.height);
        const QRectF bounds(0, 0, width, c.height);
        const QRectF row = c.layout.rowFrame(bounds, c.measures);
        EXPECT_DOUBLE_EQ(row.top(), c.rowTop);
        EXPECT_DOUBLE_EQ(row.left(), 0); // always from the leading edge
        EXPECT_DOUBLE_EQ(row.width(), width);
        EXPECT_DOUBLE_EQ(c.layout.bubbleFrame(bounds, c.measures).left(), c.bubbleX);
    }
}
