// How a message comes and goes: the fade's progress and what the bubble draws of it, the dates
// its schedule redraws it at, and where a message that just appeared glides in from.

#include <gtest/gtest.h>

#include "ZelvoChat/Bubble/MessageExpirationEffect.h"

#include <vector>

using zelvo::MessageEntrance;
using zelvo::MessageExpirationEffect;
using zelvo::MessageExpirationSchedule;

namespace {

const QDateTime expires = QDateTime::fromSecsSinceEpoch(1'800'000'060, Qt::UTC);

QDateTime before(double seconds)
{
    return expires.addMSecs(-qint64(seconds * 1000));
}

std::vector<QDateTime> datesFrom(const MessageExpirationSchedule& schedule, const QDateTime& start)
{
    std::vector<QDateTime> dates;
    auto entries = schedule.entries(start);
    while (const auto date = entries.next()) {
        dates.push_back(*date);
        if (dates.size() > 100) break;
    }
    return dates;
}

} // namespace

// Ten seconds of fade: a smoothstep from nothing to gone, blurred and risen with it unless motion
// is reduced; a fade that starts at its expiry jumps there.
TEST(MessageExpirationEffectTest, TheProgressFollowsASmoothstepOverTheFade)
{
    const MessageExpirationEffect ten{before(10), expires};
    struct Case {
        const char* what;
        QDateTime at;
        double progress;
    };
    const Case cases[] = {
        {"before the fade", before(30), 0},
        {"at the fade start", before(10), 0},
        {"a quarter in: a slow start", before(7.5), 0.15625},
        {"halfway", before(5), 0.5},
        {"at the expiry", expires, 1},
        {"after the expiry", expires.addSecs(5), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_DOUBLE_EQ(ten.expiryProgress(c.at), c.progress);
    }
    EXPECT_DOUBLE_EQ(MessageExpirationEffect::opacity(1), 0);
    EXPECT_DOUBLE_EQ(MessageExpirationEffect::blurRadius(1, false), 7);
    EXPECT_DOUBLE_EQ(MessageExpirationEffect::rise(1, false), 9);
    EXPECT_DOUBLE_EQ(MessageExpirationEffect::blurRadius(1, true), 0);
    EXPECT_DOUBLE_EQ(MessageExpirationEffect::rise(1, true), 0);

    const MessageExpirationEffect sudden{expires, expires};
    EXPECT_DOUBLE_EQ(sudden.expiryProgress(before(0.001)), 0);
    EXPECT_DOUBLE_EQ(sudden.expiryProgress(expires), 1);
}

// The dates of the schedule: the start, the fade start, every half second, the expiry exactly,
// then nothing.
TEST(MessageExpirationEffectTest, TheScheduleRedrawsAtTheStartTheFadeEveryHalfSecondAndTheExpiry)
{
    const MessageExpirationSchedule schedule{before(2), expires};
    struct Case {
        const char* what;
        QDateTime start;
        std::vector<QDateTime> dates;
    };
    const Case cases[] = {
        {"a start before the fade", before(30), {before(30), before(2), before(1.5), before(1), before(0.5), expires}},
        {"a start inside the fade, off the half-second grid",
         before(1.2),
         {before(1.2), before(0.7), before(0.2), expires}},
        {"a start at the expiry", expires, {expires}},
        {"a start after the expiry", expires.addSecs(3), {expires.addSecs(3)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(datesFrom(schedule, c.start), c.dates);
    }
    // A fade that starts at its expiry: the start, then the expiry.
    EXPECT_EQ(datesFrom({expires, expires}, before(4)), (std::vector<QDateTime>{before(4), expires}));
}

// Only a message first shown within 0.45 s of its appearance glides in, and never with reduced
// motion; an incoming one only slides and fades in, an outgoing one also grows and rises.
TEST(MessageExpirationEffectTest, AMessageJustAppearedGlidesInOnce)
{
    const QDateTime now = expires;
    struct Case {
        const char* what;
        std::optional<QDateTime> started;
        bool outgoing;
        bool reduceMotion;
        zelvo::MessageEntrancePose pose;
    };
    const zelvo::MessageEntrancePose restIn{}, restOut{.outgoing = true};
    const Case cases[] = {
        {"incoming, 0.3 s after",
         before(0.3),
         false,
         false,
         {.animates = true, .scale = 1, .x = -16, .y = 0, .opacity = 0.35, .duration = 150}},
        {"outgoing, 0.3 s after",
         before(0.3),
         true,
         false,
         {.animates = true, .outgoing = true, .scale = 0.96, .x = -10, .y = 18, .opacity = 0.72, .duration = 180}},
        {"0.5 s after", before(0.5), false, false, restIn},
        {"reduced motion", before(0.3), true, true, restOut},
        {"no start date", std::nullopt, false, false, restIn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(MessageEntrance::pose(c.started, now, c.outgoing, c.reduceMotion), c.pose);
    }
}
