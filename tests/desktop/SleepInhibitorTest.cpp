// Staying awake during a call through the session's screensaver, a test service on the private
// session bus: an activity asks it to inhibit with the application's name and the reason, and
// gives its cookie back when it ends, also when it ended before the screensaver answered.

#include "ZelvoChat/Platform/linux/SleepInhibitor.h"

#include "support/FakeScreenSaver.h"
#include "support/TaskRunner.h"

#include <gtest/gtest.h>

using namespace parlume::testing;

TEST(SleepInhibitorTest, AnActivityInhibitsTheScreensaverUntilItEnds)
{
    FakeScreenSaver screensaver;
    ASSERT_TRUE(screensaver.registered());
    zelvo::SleepInhibitor inhibitor;
    const QString reason = QStringLiteral("Appel audio ou vidéo ZelvoChat en cours");

    std::shared_ptr<void> activity = inhibitor.begin(reason);
    ASSERT_TRUE(processEventsUntil([&] { return screensaver.inhibitions().size() == 1; }));
    EXPECT_EQ(screensaver.inhibitions().front().application, QStringLiteral("ZelvoChat"));
    EXPECT_EQ(screensaver.inhibitions().front().reason, reason);
    activity.reset();
    EXPECT_TRUE(processEventsUntil([&] { return screensaver.inhibitions().empty(); }));

    // Ended before the answer: the cookie is given back as it arrives.
    inhibitor.begin(reason).reset();
    ASSERT_TRUE(processEventsUntil([&] { return screensaver.asked() == 2; }));
    EXPECT_TRUE(processEventsUntil([&] { return screensaver.inhibitions().empty(); }));
}
