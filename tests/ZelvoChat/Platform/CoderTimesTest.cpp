/*
 * Feeds made-up picture times to the coder's clockwork and compares the totals: pictures coded,
 * time spent, losses and freezes. Each case is a list of pictures played into a fresh CoderTimes,
 * one call as a picture enters and one as it leaves. The moments are computed, never waited for,
 * so the results do not depend on the machine's speed.
 */
#include "ZelvoChat/Platform/CoderTimes.h"

#include <gtest/gtest.h>

#include <vector>

using zelvo::CoderTimes;
using namespace std::chrono_literals;

namespace {

// One picture through the coder: its presentation time, when it went in, and when it came out
// (none: it never did).
struct Picture {
    // Ties the two calls together: the same value is given on entering and on leaving, so it must
    // differ between the pictures of a case.
    quint64 time;
    std::chrono::milliseconds in;
    std::optional<std::chrono::milliseconds> out;
};

// `count` pictures 33 ms apart from `from`, each 4 ms in the coder.
std::vector<Picture> steady(int count, std::chrono::milliseconds from = 0ms, quint64 first = 0)
{
    std::vector<Picture> pictures;
    for (int i = 0; i < count; ++i)
        pictures.push_back({first + quint64(i), from + i * 33ms, from + i * 33ms + 4ms});
    return pictures;
}

} // namespace

TEST(CoderTimes, TimesLossesAndFreezes)
{
    struct Case {
        const char* name;
        std::vector<Picture> pictures;
        CoderTimes::Totals totals;
    };
    std::vector<Picture> lostOne = steady(10);
    // Picture 4 enters and never leaves; no call reports the loss. Nine pictures of 4 ms remain:
    // 0.036 s.
    lostOne[4].out.reset();
    std::vector<Picture> frozen = steady(10);
    // Picture 9 enters at 297 ms and leaves at 301; the next leaves at 801. The 500 ms between the
    // two exits are the frozen time expected.
    for (const Picture& later : steady(5, 297ms + 500ms, 10))
        frozen.push_back(later);
    std::vector<Picture> slowOnly = steady(10);
    // Here the next exit is at 421 ms, a gap of 120: more than three intervals (99 ms) but less
    // than one interval plus 150 ms (183), so no freeze is expected.
    for (const Picture& later : steady(5, 297ms + 120ms, 10))
        slowOnly.push_back(later);
    const std::vector<Case> cases = {
        {"a steady stream", steady(10), {.frames = 10, .seconds = 0.040}},
        {"a picture the coder dropped", lostOne, {.frames = 9, .seconds = 0.036, .lost = 1}},
        {"half a second without a picture",
         frozen,
         {.frames = 15, .seconds = 0.060, .freezes = 1, .frozenSeconds = 0.500}},
        {"a gap over three intervals but within 150 ms more", slowOnly, {.frames = 15, .seconds = 0.060}},
    };
    const auto origin = CoderTimes::Clock::now();
    for (const Case& c : cases) {
        CoderTimes times;
        for (const Picture& picture : c.pictures) {
            // A picture leaves 4 ms after it enters and the next enters 33 ms later, so the calls
            // come in the order of their times.
            times.entered(picture.time, origin + picture.in);
            if (picture.out) times.left(picture.time, origin + *picture.out);
        }
        const CoderTimes::Totals totals = times.totals();
        EXPECT_EQ(totals.frames, c.totals.frames) << c.name;
        EXPECT_NEAR(totals.seconds, c.totals.seconds, 1e-9) << c.name;
        EXPECT_EQ(totals.lost, c.totals.lost) << c.name;
        EXPECT_EQ(totals.freezes, c.totals.freezes) << c.name;
        EXPECT_NEAR(totals.frozenSeconds, c.totals.frozenSeconds, 1e-9) << c.name;
    }
}
