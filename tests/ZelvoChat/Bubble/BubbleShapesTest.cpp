// The remaining-life stroke's dash patterns, its marching rule and phase, the speech bubble's
// outline, and where the reaction stickers' row goes under a bubble.

#include <gtest/gtest.h>

#include "ZelvoChat/Bubble/MessageWithReactionStickers.h"
#include "ZelvoChat/Bubble/RetentionStroke.h"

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
