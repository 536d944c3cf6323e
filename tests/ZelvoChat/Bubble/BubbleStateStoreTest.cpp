// The bubbles' view state that outlives delegate reuse, and the clock work behind it: the dots
// march at twelve frames a second only while a one-minute bubble is on screen in an active window
// without reduce motion; the reply press bounces and runs the reply, never on a pending message;
// the reference day rolls over at local midnight on the continuous clock.

#include <gtest/gtest.h>

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ZelvoChat/Bubble/AppearanceEnv.h"
#include "ZelvoChat/Bubble/BubbleStateStore.h"
#include "ZelvoChat/Bubble/CalendarDay.h"
#include "ZelvoChat/Bubble/ReplyBounce.h"
#include "support/TaskRunner.h"

#include <QSignalSpy>

#include <limits>

using namespace zelvo;
using namespace std::chrono_literals;
using parlume::testing::processEventsUntil;

TEST(BubbleStateStoreTest, dotsMarchOnlyWhileAOneMinuteBubbleShowsInAnActiveWindow)
{
    // Half a frame into a second, so each frame's step lands inside the next twelfth.
    parlume::ManualClock clock(std::chrono::hours(1) + std::chrono::nanoseconds(1s) / 24);
    AppearanceEnv env;
    BubbleStateStore store(clock, env);
    QSignalSpy phases(&store, &BubbleStateStore::marchFrameChanged);

    BubbleState* minute = store.state(QStringLiteral("m:1"));
    BubbleState* hour = store.state(QStringLiteral("m:2"));
    EXPECT_EQ(store.state(QStringLiteral("m:1")), minute); // one state per key
    minute->setRow(false, true);
    hour->setRow(false, false);
    hour->setVisible(true);
    EXPECT_EQ(store.marching(), 0);
    EXPECT_EQ(clock.pendingSleepers(), 0u) << "nothing redraws before a one-minute bubble shows";

    minute->setVisible(true);
    EXPECT_TRUE(minute->marching());
    EXPECT_FALSE(hour->marching());
    ASSERT_EQ(clock.pendingSleepers(), 1u);
    // A second of frames: twelve redraws, each the next of the twelve phases.
    phases.clear();
    for (int frame = 1; frame <= 12; ++frame) {
        clock.advance(std::chrono::nanoseconds(1s) / 12);
        ASSERT_TRUE(processEventsUntil([&] { return phases.count() == frame && clock.pendingSleepers() == 1; }))
            << frame << " " << phases.count() << " " << clock.pendingSleepers();
        EXPECT_EQ(store.marchFrame(), frame % 12);
    }

    struct Step {
        const char* what;
        std::function<void()> change;
        bool marching;
    };
    const std::vector<Step> steps = {
        {"the window goes inactive", [&] { env.setWindowActive(false); }, false},
        {"it is active again", [&] { env.setWindowActive(true); }, true},
        {"reduce motion", [&] { env.setReduceMotion(true); }, false},
        {"motion again", [&] { env.setReduceMotion(false); }, true},
        {"scrolled out of view", [&] { minute->setVisible(false); }, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        EXPECT_EQ(minute->marching(), step.marching);
        EXPECT_TRUE(processEventsUntil([&] { return clock.pendingSleepers() == (step.marching ? 1u : 0u); }));
    }
    phases.clear();
    clock.advance(2s);
    QCoreApplication::processEvents();
    EXPECT_EQ(phases.count(), 0);

    // A key that leaves the page takes its state, and its march, along.
    minute->setVisible(true);
    store.keepOnly({QStringLiteral("m:2")});
    EXPECT_EQ(store.marching(), 0);
    EXPECT_EQ(store.find(QStringLiteral("m:1")), nullptr);
    EXPECT_TRUE(processEventsUntil([&] { return clock.pendingSleepers() == 0; }));
}

TEST(BubbleStateStoreTest, replyPressBouncesUnlessPendingAndActionsFollowHover)
{
    parlume::ManualClock clock;
    AppearanceEnv env;
    BubbleStateStore store(clock, env);
    BubbleState* state = store.state(QStringLiteral("m:1"));
    int replies = 0;

    state->setHovering(true);
    EXPECT_TRUE(state->showsActions());
    EXPECT_TRUE(state->press([&] { ++replies; }));
    EXPECT_EQ(state->bounceRevision(), 1);
    EXPECT_EQ(replies, 1);
    EXPECT_TRUE(state->bounces());
    env.setReduceMotion(true);
    EXPECT_FALSE(state->bounces()) << "with reduce motion the press still replies, without the jolt";

    state->setRow(true, false);
    EXPECT_FALSE(state->showsActions()) << "a preview of a send shows no actions";
    EXPECT_FALSE(state->press([&] { ++replies; }));
    EXPECT_EQ(state->bounceRevision(), 1);
    EXPECT_EQ(replies, 1);
}

// The bounce passes through its keyframes: down 2 points at 98 %, up 3 at 101.4 %, then at rest;
// before it starts and once its 0.32 s are over the bubble is unchanged.
TEST(BubbleStateStoreTest, theReplyBouncePassesThroughItsKeyframesAndEndsAtRest)
{
    struct Case {
        double seconds;
        double offset;
        double scale;
    };
    for (const Case& c : std::initializer_list<Case>{{-1, 0, 1},
                                                     {0, 0, 1},
                                                     {0.077, 2, 0.98},
                                                     {0.195, -3, 1.014},
                                                     {0.32, 0, 1},
                                                     {5, 0, 1},
                                                     {std::numeric_limits<double>::quiet_NaN(), 0, 1}}) {
        const ReplyBounce at = ReplyBounce::at(c.seconds);
        EXPECT_NEAR(at.offset, c.offset, 1e-9) << c.seconds;
        EXPECT_NEAR(at.scale, c.scale, 1e-9) << c.seconds;
    }
    // Between two keyframes the value stays between them.
    const ReplyBounce dip = ReplyBounce::at(0.04);
    EXPECT_GT(dip.offset, 0);
    EXPECT_LT(dip.offset, 2);
    EXPECT_GT(dip.scale, 0.98);
    EXPECT_LT(dip.scale, 1);

    parlume::ManualClock clock;
    AppearanceEnv env;
    BubbleStateStore store(clock, env);
    BubbleState* state = store.state(QStringLiteral("m:1"));
    EXPECT_EQ(state->bounceMilliseconds(), 320);
    EXPECT_NEAR(state->bounceOffset(0.077 / 0.32), 2, 1e-9);
    EXPECT_NEAR(state->bounceScale(0.195 / 0.32), 1.014, 1e-9);
}

TEST(BubbleStateStoreTest, anExpiringMessageFadesInItsLastTenthOnTheClock)
{
    parlume::ManualClock clock;
    AppearanceEnv env;
    QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    BubbleStateStore store(clock, env, [&] { return now; });
    BubbleState* state = store.state(QStringLiteral("m:1"));
    const auto pass = [&](std::chrono::seconds by) {
        now = now.addSecs(by.count());
        clock.advance(by);
    };

    state->setFade(MessageExpirationEffect::of(now.toSecsSinceEpoch(), now.addSecs(60), false));
    EXPECT_DOUBLE_EQ(state->fadeOpacity(), 1);
    ASSERT_TRUE(processEventsUntil([&] { return clock.pendingSleepers() == 1; }));
    EXPECT_EQ(clock.nextDeadline(), clock.now() + 54s) << "nothing redraws before the fade starts";
    pass(57s);
    ASSERT_TRUE(processEventsUntil([&] { return state->fadeOpacity() == 0.5; }));
    EXPECT_DOUBLE_EQ(state->fadeBlur(), 3.5);
    EXPECT_DOUBLE_EQ(state->fadeRise(), 4.5);
    EXPECT_EQ(clock.nextDeadline(), clock.now() + 500ms) << "the fade steps every half second";
    // A step reached on time blends in from what shows, a quarter every 125 ms.
    const MessageExpirationEffect fade =
        *MessageExpirationEffect::of(now.toSecsSinceEpoch() - 57, now.addSecs(3), false);
    const auto passMs = [&](std::chrono::milliseconds by) {
        now = now.addMSecs(by.count());
        clock.advance(by);
    };
    passMs(500ms);
    const double target = fade.expiryProgress(now);
    ASSERT_TRUE(processEventsUntil([&] { return state->fadeProgress() != 0.5; }));
    EXPECT_DOUBLE_EQ(state->fadeProgress(), 0.5 + (target - 0.5) / 4);
    EXPECT_EQ(clock.nextDeadline(), clock.now() + 125ms);
    passMs(375ms);
    ASSERT_TRUE(processEventsUntil([&] { return state->fadeProgress() == target; }));
    // Reduced motion: the bubble still dims, without blur, rise or blending.
    env.setReduceMotion(true);
    EXPECT_DOUBLE_EQ(state->fadeOpacity(), 1 - target);
    EXPECT_DOUBLE_EQ(state->fadeBlur(), 0);
    EXPECT_DOUBLE_EQ(state->fadeRise(), 0);
    passMs(125ms);
    ASSERT_TRUE(processEventsUntil([&] { return state->fadeProgress() == fade.expiryProgress(now); }))
        << "a step shows at once";
    env.setReduceMotion(false);
    pass(2s);
    ASSERT_TRUE(processEventsUntil([&] { return state->fadeOpacity() == 0 && clock.pendingSleepers() == 0; }));

    // A message shown just after it came glides in on its first showing only.
    BubbleState* fresh = store.state(QStringLiteral("m:3"));
    fresh->setEntrance(now.addMSecs(-200), true);
    EXPECT_TRUE(fresh->enter().animates);
    EXPECT_FALSE(fresh->enter().animates) << "a second showing (a reused delegate) glides again";

    // A skewed clock's send time after the expiry: no fade at all.
    BubbleState* skewed = store.state(QStringLiteral("m:2"));
    skewed->setFade(MessageExpirationEffect::of(now.toSecsSinceEpoch() + 120, now.addSecs(60), false));
    EXPECT_DOUBLE_EQ(skewed->fadeOpacity(), 1);
    EXPECT_EQ(clock.pendingSleepers(), 0u);
}

TEST(CalendarDayTest, theDayRollsOverAtLocalMidnightOnTheContinuousClock)
{
    parlume::ManualClock clock;
    const QTimeZone paris("Europe/Paris");
    QDateTime now(QDate(2026, 12, 19), QTime(23, 59, 30), paris);
    CalendarDay day(
        clock, [&] { return now; }, paris);
    QSignalSpy changes(&day, &CalendarDay::dayChanged);
    EXPECT_EQ(day.day(), QDate(2026, 12, 19));
    ASSERT_EQ(clock.pendingSleepers(), 1u);

    clock.advance(29s);
    QCoreApplication::processEvents();
    EXPECT_EQ(changes.count(), 0);
    // The machine slept through midnight: the continuous clock counted the whole night, and the
    // wait ends as it wakes.
    now = now.addSecs(8 * 3600);
    clock.advance(8h);
    ASSERT_TRUE(processEventsUntil([&] { return changes.count() == 1; }));
    EXPECT_EQ(day.day(), QDate(2026, 12, 20));
    EXPECT_TRUE(processEventsUntil([&] { return clock.pendingSleepers() == 1; })) << "and waits for the next midnight";

    // Asked again (the window active again) after the wall clock moved on by itself.
    now = now.addDays(2);
    day.refresh();
    EXPECT_EQ(day.day(), QDate(2026, 12, 22));
    EXPECT_TRUE(processEventsUntil([&] { return clock.pendingSleepers() == 1; })) << "the old wait is cancelled";
}
