// A direct call to an account on two devices, through three running applications composed as the
// entry point does (DesktopServices, the application object, its QML window), the loopback relay
// and a real media server (started around this program: ZELVO_MEDIA_SERVER). Alice calls Bob:
// both of Bob's windows ring; he answers on his laptop and his desktop stops ringing at once.
// Then the laptop loses the relay (a door in front of it is shut) and Bob presses « Raccrocher »:
// the call is cut there at once and says the relay will be told, Alice's call goes on until the
// door opens again, and then it ends.

#include <gtest/gtest.h>

#include <QQuickItem>

#include "ZelvoChat/Calls/JanusMediaRoomClient.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Workspace/ConversationList.h"
#include "support/CallPeople.h"
#include "support/MediaServerProfiles.h"
#include "support/QuickItems.h"
#include "support/RelayActions.h"
#include "support/RelayGate.h"
#include "support/TestDevices.h"
#include "support/ToneMeasure.h"

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;

namespace {

class CallOnTwoDevicesTest : public ::testing::Test, protected MediaServerProfiles {
protected:
    CallOnTwoDevicesTest()
    {
        relay.addDevice(laptop.configuration(relay.address()));
        laptops = startShownProfile(laptop, accountOf(laptop, laptopsDoor.address(), {a.contact()}), clock, relay.now(),
                                    {980, 680}, &laptopMedia);
    }
    ~CallOnTwoDevicesTest() override { laptops.reset(); }

    bool until(const std::function<bool()>& condition) { return untilOnClock(clock, condition); }
    bool press(DesktopProfile& profile, const QString& text)
    {
        QQuickItem* found = clickable(&profile.window(), text);
        return found && found->isEnabled() && QMetaObject::invokeMethod(found, "clicked");
    }

    // Bob's second device, which reaches the relay through a door the test shuts.
    TestDevice laptop = secondDeviceOf(bob(), QStringLiteral("laptop"));
    RelayGate laptopsDoor{quint16(relay.port())};
    zelvo::JanusMediaRoomClient laptopMedia{testTone(770)};
    std::unique_ptr<DesktopProfile> laptops;
};

} // namespace

TEST_F(CallOnTwoDevicesTest, AnsweredOnOneDeviceTheOtherStopsRingingAndAnEndWithoutTheRelayIsToldOnceItIsBack)
{
    ASSERT_TRUE(until([&] {
        const QQuickItem* button = clickable(&alices->window(), QStringLiteral("Appel audio"));
        return button && button->isEnabled();
    }));
    ASSERT_TRUE(click(&alices->window(), QStringLiteral("Appel audio")));
    // Bob's windows may ring before the relay's answer to Alice's call reaches her.
    ASSERT_TRUE(until([&] {
        return video(*bobs).sounds().ringing() && video(*laptops).sounds().ringing() &&
               video(*alices).context().activeCallID().has_value();
    })) << "both of Bob's windows ring";
    const QUuid call = *video(*alices).context().activeCallID();

    ASSERT_TRUE(press(*laptops, QStringLiteral("Répondre sans caméra")));
    ASSERT_TRUE(until([&] { return video(*laptops).context().room && video(*alices).context().room; }))
        << video(*laptops).context().error.value_or(QString()).toStdString();
    ASSERT_TRUE(until([&] { return !video(*bobs).sounds().ringing(); })) << "the desktop stops ringing";
    EXPECT_FALSE(video(*bobs).context().room);
    EXPECT_TRUE(until([&] { return !bobs->callSounds.playing(QStringLiteral("call")); }));
    EXPECT_TRUE(processEventsUntil([&] { return carriesTone(received(*laptops, a), 440, 770); }, 15s))
        << "Bob hears Alice on his laptop";

    // The laptop loses the relay; Bob hangs up there.
    laptopsDoor.shut();
    ASSERT_TRUE((showCallRoom(*laptops, clock) && press(*laptops, QStringLiteral("Raccrocher"))));
    EXPECT_FALSE(video(*laptops).context().activeCallID()) << "cut on the laptop at once";
    const QString cut = zelvo::VideoCallModel::cutOnThisDeviceText;
    ASSERT_TRUE(processEventsUntil([&] { return shown(&laptops->window(), cut) != nullptr; }, 15s))
        << video(*laptops).context().error.value_or(QString()).toStdString();
    ASSERT_TRUE(video(*laptops).context().ending);
    EXPECT_EQ(video(*laptops).context().ending->id, call) << "the end waits for the relay";
    EXPECT_TRUE(video(*alices).context().activeCallID()) << "the relay has not heard of the end yet";
    EXPECT_FALSE(relay.calls().directCalls().empty());

    ASSERT_TRUE(laptopsDoor.open());
    ASSERT_TRUE(until([&] { return !video(*laptops).context().ending; })) << "the laptop's end reaches the relay";
    EXPECT_GE(std::ranges::count(actionsSent(relay, laptop, "/v1/video"), "end"), 1);
    ASSERT_TRUE(until([&] { return !video(*alices).context().activeCallID(); })) << "Alice's call ends";
    EXPECT_TRUE(until([&] { return !video(*bobs).context().activeCallID(); })) << "and nothing is left on the desktop";
}
