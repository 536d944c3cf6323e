// Screen sharing in the running application, composed as the entry point does (DesktopServices,
// the application object, its QML window), in a group call of two profiles on the loopback relay:
// Alice's call room shows « Partager l’écran… », its menu offers the three choices and « Partager
// le son »; on a machine without a display to capture, the choice ends in the chooser's failure
// text by the button, which the next opening of the menu clears; hanging up leaves the control idle.

#include <gtest/gtest.h>

#include <QQuickItem>

#include "ParlumeCore/Groups/GroupClient.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Calls/VideoCallViewModel.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/ScreenShare/ScreenShareControlsModel.h"
#include "ZelvoChat/Workspace/DesktopWorkspaceModel.h"
#include "ZelvoChat/Workspace/WorkspaceModel.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/CallWindows.h"
#include "support/DesktopProfile.h"
#include "support/QuickItems.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"
#include "support/WarningWatch.h"

using namespace parlume;
using namespace parlume::testing;

namespace {

class ScreenShareCallViewTest : public ::testing::Test {
protected:
    ScreenShareCallViewTest()
    {
        // Whatever display the machine running the tests has is none of theirs.
        qunsetenv("DISPLAY");
        enrolAsFriends(relay, relay.address(), a, b);
        alices = start(a, {b.contact()});
        bobs = start(b, {a.contact()});
        group = runTask(alices->directory().groupCommands().createGroup(QUuid::createUuid(),
                                                                        QStringLiteral("La Cordée"), {b.contact()}));
        runTask(bobs->directory().groupSync().refreshGroups());
    }
    ~ScreenShareCallViewTest() override
    {
        alices.reset();
        bobs.reset();
    }
    std::unique_ptr<DesktopProfile> start(const TestDevice& device, std::vector<ConversationSettings::Contact> contacts)
    {
        return startShownProfile(device, accountOf(device, relay.address(), std::move(contacts)), clock, relay.now(),
                                 {980, 680});
    }
    bool until(const std::function<bool()>& condition) { return untilOnClock(clock, condition); }
    zelvo::VideoCallModel& video(DesktopProfile& profile) { return profile.root().context().video; }
    QQuickItem* drawn(DesktopProfile& profile, const char* name)
    {
        return drawnOne(profile.window(), QString::fromLatin1(name));
    }
    void press(DesktopProfile& profile, const char* name)
    {
        QQuickItem* item = drawn(profile, name);
        ASSERT_TRUE(item) << name;
        clickCentre(profile.window(), item);
    }

    WarningWatch warningWatch;
    TestRelay relay;
    TestDevice a = alice();
    TestDevice b = bob();
    ManualClock clock;
    std::unique_ptr<DesktopProfile> alices;
    std::unique_ptr<DesktopProfile> bobs;
    QUuid group;
};

} // namespace

TEST_F(ScreenShareCallViewTest, TheCallRoomOffersTheShareAndTellsWhyItCannotStart)
{
    std::optional<zelvo::VerifiedGroup> chosen;
    for (const auto& candidate : alices->directory().context().groups())
        if (candidate.id() == group) chosen = candidate;
    ASSERT_TRUE(chosen);
    runTask(video(*alices).groups().startGroupCall(*chosen, GroupClient(a.configuration(relay.address()), clock), 0, 0,
                                                   a.identity, false, std::nullopt));
    ASSERT_TRUE(until([&] { return video(*alices).context().room != nullptr; }))
        << video(*alices).context().error.value_or(QString()).toStdString();
    ASSERT_TRUE(showCallRoom(*alices, clock));
    zelvo::ScreenShareControlsModel* share = alices->app().workspace()->layout()->call()->screenShare();
    ASSERT_TRUE(share);

    QQuickItem* button = nullptr;
    ASSERT_TRUE(until([&] {
        button = drawn(*alices, "screenShareButton");
        return button && button->isEnabled();
    })) << "the share waits for the room's connection";
    EXPECT_EQ(button->property("text").toString(), QStringLiteral("Partager l’écran…"));
    press(*alices, "screenShareButton");
    ASSERT_TRUE(until([&] { return drawn(*alices, "shareDisplayItem") != nullptr; }));
    EXPECT_EQ(drawn(*alices, "shareWindowItem")->property("text").toString(), QStringLiteral("Partager une fenêtre…"));
    EXPECT_EQ(drawn(*alices, "shareAudioItem")->property("text").toString(), QStringLiteral("Partager le son"));
    // Without a display nothing offers applications.
    EXPECT_FALSE(drawn(*alices, "shareApplicationItem"));

    press(*alices, "shareDisplayItem");
    ASSERT_TRUE(until([&] { return drawn(*alices, "screenShareErrorText") != nullptr; }));
    EXPECT_EQ(share->errorText(), QStringLiteral("Le sélecteur de partage d’écran n’a pas pu s’ouvrir."));
    EXPECT_TRUE(share->showsShareButton());
    press(*alices, "screenShareButton");
    ASSERT_TRUE(until([&] { return !drawn(*alices, "screenShareErrorText") && drawn(*alices, "shareWindowItem"); }));
    share->closeMenu();

    runTask(video(*alices).session().endCall());
    ASSERT_TRUE(until([&] { return !video(*alices).context().room; }));
    EXPECT_TRUE(share->showsShareButton());
    EXPECT_FALSE(share->buttonEnabled());
}
