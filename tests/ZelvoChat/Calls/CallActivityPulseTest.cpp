// The pulse of a running call's dot: its halo through one period, and the still dot of less motion.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "ZelvoChat/Calls/CallActivityPulse.h"

using zelvo::CallActivityPulse;

TEST(CallActivityPulse, TheHaloSwellsAndFadesEveryPeriodAndStandsStillWithLessMotion)
{
    struct Case {
        double seconds;
        double opacity;
        double scale;
    };
    // One period lasts 3.2 s: lowest at 0, highest at 1.6, and halfway at 0.8 and 2.4, where
    // opacity is (0.07 + 0.2) / 2 = 0.135. The last two rows check wrapping: 4.8 is a period and a
    // half, and -1.6 lands on the same peak.
    const Case cases[] = {
        {0, 0.07, 1.2},   {0.8, 0.135, 1.375}, {1.6, 0.2, 1.55},  {2.4, 0.135, 1.375},
        {3.2, 0.07, 1.2}, {4.8, 0.2, 1.55},    {-1.6, 0.2, 1.55},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        const CallActivityPulse::Halo halo = CallActivityPulse::haloAt(c.seconds);
        EXPECT_NEAR(halo.opacity, c.opacity, 1e-9);
        EXPECT_NEAR(halo.scale, c.scale, 1e-9);
    }

    CallActivityPulse pulse;
    pulse.tick(1.6);
    EXPECT_NEAR(pulse.haloOpacity(), 0.2, 1e-9);
    // Attached after the first tick, so the single change counted below is the switch to less
    // motion; the frozen tick adds none.
    QSignalSpy changes(&pulse, &CallActivityPulse::changed);
    pulse.setReduceMotion(true);
    EXPECT_EQ(pulse.haloOpacity(), CallActivityPulse::stillOpacity);
    EXPECT_EQ(pulse.haloScale(), CallActivityPulse::stillScale);
    pulse.tick(0.8);
    EXPECT_EQ(pulse.haloOpacity(), 0.09) << "frozen, whatever the time";
    EXPECT_EQ(pulse.haloScale(), 1.25);
    EXPECT_EQ(changes.count(), 1);
    pulse.setReduceMotion(false);
    pulse.tick(0.8);
    EXPECT_NEAR(pulse.haloScale(), 1.375, 1e-9);
}
