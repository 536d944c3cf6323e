#pragma once

// The short bounce that acknowledges a click-to-reply: the bubble dips 2 points while shrinking to
// 98 %, springs 3 points up to 101.4 %, and settles at rest, in 0.32 s. Two tracks of keyframes
// run side by side, each step eased in and out between its ends.

#include <array>

namespace zelvo {

struct ReplyBounce {
    // Downward vertical offset in points, and scale about the bubble's centre.
    double offset = 0;
    double scale = 1;

    struct Step {
        double seconds;
        double offset;
        double scale;
    };
    static constexpr std::array<Step, 3> steps{{{0.077, 2, 0.98}, {0.118, -3, 1.014}, {0.125, 0, 1}}};
    static constexpr double duration = 0.077 + 0.118 + 0.125;

    bool operator==(const ReplyBounce&) const = default;

    // The bounce `seconds` after it started; at rest before it and once it is over.
    static ReplyBounce at(double seconds);
};

} // namespace zelvo
