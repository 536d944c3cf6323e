// The size of a picture or video in the transcript: its aspect kept, at most 560 wide and, when
// given, within its height limit.

#include "ZelvoChat/Attachments/ConversationMedia.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

TEST(ConversationMediaTest, MediaKeepsItsAspectWithinItsLimits)
{
    struct Case {
        double aspect;
        std::optional<double> heightLimit;
        std::optional<double> proposed;
        QSizeF size;
    };
    const std::vector<Case> cases{
        {16.0 / 9, std::nullopt, 800, {560, 315}},
        {16.0 / 9, std::nullopt, 320, {320, 180}},
        {16.0 / 9, std::nullopt, std::nullopt, {560, 315}},
        {0.5, 300, 400, {150, 300}},
    };
    for (const Case& c : cases) {
        const QSizeF size = zelvo::ConversationMedia{.aspect = c.aspect, .heightLimit = c.heightLimit}.size(c.proposed);
        EXPECT_NEAR(size.width(), c.size.width(), 1e-9);
        EXPECT_NEAR(size.height(), c.size.height(), 1e-9);
    }
}
