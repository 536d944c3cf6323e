// The typing figure's geometry and timing: the phase follows elapsed time alone, the still pose
// puts one figure above the other, landing and take-off squash the figure, a figure at rest stands
// just above the shadow, and the item's size follows its unit.

#include "ZelvoChat/Inbox/TypingBounceIndicator.h"
#include "ZelvoChat/Inbox/TypingFigureLeap.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(TypingBounceIndicatorTest, PhaseAndPoses)
{
    struct PhaseCase {
        std::chrono::nanoseconds elapsed;
        double phase;
    };
    for (const PhaseCase& c :
         {PhaseCase{0ns, 0}, PhaseCase{625ms, 0.5}, PhaseCase{1250ms, 0}, PhaseCase{1875ms, 0.5}, PhaseCase{-5s, 0}})
        EXPECT_NEAR(zelvo::typingFigurePhase(c.elapsed), c.phase, 1e-9) << c.elapsed.count();

    struct PoseCase {
        const char* name;
        double phase;
        double a, d, tx, bottom;
    };
    // bottom: where the figure's lowest point (y 35 of the body) lands.
    const std::vector<PoseCase> cases{
        {"still pose, at the top of the arc", 0.25, 1.0, 1.0, 82.5, 35 + 244 - 138 - 45},
        {"the other one, sliding under it", 0.75, 1.0, 1.0, 82.5, 234},
        {"take-off", 0.0, 1.58002, 0.4, 56.5, 35 * 0.4 + 244 - 45 * 0.4},
        {"landing", 0.5, 1.58002, 0.4, 108.5, 35 * 0.4 + 244 - 45 * 0.4},
        {"a whole turn later", 1.75, 1.0, 1.0, 82.5, 234},
    };
    for (const PoseCase& c : cases) {
        const zelvo::TypingFigureTransform t = zelvo::typingFigureTransform(c.phase);
        EXPECT_NEAR(t.a, c.a, 0.02) << c.name;
        EXPECT_NEAR(t.d, c.d, 0.02) << c.name;
        EXPECT_NEAR(t.tx, c.tx, 1e-6) << c.name;
        EXPECT_NEAR(35 * t.d + t.ty, c.bottom, 0.5) << c.name;
    }

    zelvo::TypingBounceIndicator figure;
    EXPECT_DOUBLE_EQ(figure.phase(), zelvo::TypingBounceIndicator::stillPhase);
    for (const auto& [size, width, height] : {std::tuple{11.0, 18.15, 27.28}, std::tuple{13.0, 21.45, 32.24}}) {
        figure.setSize(size);
        EXPECT_NEAR(figure.implicitWidth(), width, 1e-9);
        EXPECT_NEAR(figure.implicitHeight(), height, 1e-9);
    }

    // The pose drawn for a phase: the nearest of 48 a cycle, the still pose exactly one of them,
    // a phase just short of a whole cycle the first pose again.
    for (const auto& [phase, pose] : {std::pair{0.25, 12}, std::pair{0.0, 0}, std::pair{0.5, 24}, std::pair{0.999, 0},
                                      std::pair{1.26, 12}, std::pair{0.01, 0}, std::pair{0.011, 1}}) {
        EXPECT_EQ(zelvo::TypingBounceIndicator::poseOf(phase), pose) << phase;
    }
}

// The leap wakes every step while the figures move fast and skips the steps that would show
// nothing new where they hardly move, never more than three; an animated figure shows the leap's
// pose whatever its view says, and its own again once it stops.
TEST(TypingBounceIndicatorTest, TheLeapStepsWhereTheEyeSeesAMove)
{
    using zelvo::TypingFigureLeap;
    const auto at = [](std::chrono::nanoseconds elapsed) { return zelvo::typingFigurePhase(elapsed); };
    EXPECT_EQ(TypingFigureLeap::untilVisibleStep(at(0ns), 0ns), TypingFigureLeap::step) << "take-off";
    EXPECT_EQ(TypingFigureLeap::untilVisibleStep(at(625ms), 625ms), TypingFigureLeap::step) << "landing";
    EXPECT_GT(TypingFigureLeap::untilVisibleStep(at(312500us), 312500us), TypingFigureLeap::step) << "top of the arc";
    int wakes = 0;
    for (std::chrono::nanoseconds elapsed{}; elapsed < 1250ms; ++wakes) {
        const auto wait = TypingFigureLeap::untilVisibleStep(at(elapsed), elapsed);
        ASSERT_GE(wait, TypingFigureLeap::step);
        ASSERT_LE(wait, 3 * TypingFigureLeap::step) << "stalled at " << elapsed.count();
        // Every pose it skips stays within the shift the eye does not see.
        for (auto skipped = elapsed + TypingFigureLeap::step; skipped < elapsed + wait;
             skipped += TypingFigureLeap::step)
            EXPECT_LT(TypingFigureLeap::shift(at(elapsed), at(skipped)), TypingFigureLeap::visibleShift + 4);
        elapsed += wait;
    }
    EXPECT_LT(wakes, 38) << "a cycle takes as many wakes as thirty steps a second";
    EXPECT_EQ(TypingFigureLeap::shift(0.3, 0.3), 0);

    TypingFigureLeap& leap = TypingFigureLeap::shared();
    zelvo::TypingBounceIndicator figure;
    figure.setPhase(0.6);
    figure.setAnimated(true);
    leap.setPhase(0.1);
    EXPECT_DOUBLE_EQ(figure.phase(), 0.1);
    figure.setPhase(0.7);
    EXPECT_DOUBLE_EQ(figure.phase(), 0.1) << "the view moves an animated figure";
    leap.setPhase(0.2);
    EXPECT_DOUBLE_EQ(figure.phase(), 0.2);
    figure.setAnimated(false);
    EXPECT_DOUBLE_EQ(figure.phase(), 0.7);
    leap.setPhase(0.3);
    EXPECT_DOUBLE_EQ(figure.phase(), 0.7);
    leap.setPhase(zelvo::TypingBounceIndicator::stillPhase);
}
