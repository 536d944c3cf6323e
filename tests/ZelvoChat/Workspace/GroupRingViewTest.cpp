// A group call between two running applications, each composed as the entry point does
// (DesktopServices, the application object, its QML window), on the loopback relay. Alice calls
// the group: Bob's window shows the group's invitation and he joins from it, and both windows show
// the call as the group's. Then Bob calls with video: Alice's invitation says why her camera does
// not show on a machine without one, and she ignores it. Alice hears the ringback of the call she
// started until Bob comes in, and a second start of her join joins once. Bob's second device sees
// the call running on his first one: it joins beside it muted, or takes it over. Bob's invitation is drawn where ZELVO_SCREENSHOT_DIR says
// (group-call-invitation-screenshot.sh runs it under Xvfb for the user guide).

#include <gtest/gtest.h>

#include <QDir>
#include <QQuickItem>

#include "ParlumeCore/Groups/GroupClient.h"
#include "ZelvoChat/Calls/CallWindowHost.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Directory/ConversationDirectory.h"
#include "ZelvoChat/Workspace/ConversationList.h"
#include "ZelvoChat/Workspace/DesktopWorkspaceModel.h"
#include "ZelvoChat/Workspace/SidebarConversationListModel.h"
#include "ZelvoChat/Workspace/WorkspaceModel.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/CallWindows.h"
#include "support/DesktopProfile.h"
#include "support/QuickItems.h"
#include "support/RelayActions.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"
#include "support/WarningWatch.h"

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;

namespace {

// The applications share one relay and one manual clock, which the waiting helpers move on. Carol
// is only a device known to the relay, with no application. The helpers read the member holding
// the group's id, so a test that assigns another group redirects them all.
class GroupRingViewTest : public ::testing::Test {
protected:
    GroupRingViewTest()
    {
        enrolAsFriends(relay, relay.address(), a, b);
        // Carol must be known to the relay before a test can invite her or answer in her name.
        relay.addDevice(c.configuration(relay.address()));
        alices = start(a, {b.contact(), c.contact()});
        bobs = start(b, {a.contact()});
        group = runTask(alices->directory().groupCommands().createGroup(QUuid::createUuid(),
                                                                        QStringLiteral("La Cordée"), {b.contact()}));
        // Refreshed by hand, so that Bob's directory knows the group before a test starts a call
        // in it.
        runTask(bobs->directory().groupSync().refreshGroups());
    }
    // Alice's application closes before Bob's; member order alone would release them the other way
    // round. The relay and the clock are still there for both.
    ~GroupRingViewTest() override
    {
        alices.reset();
        bobs.reset();
    }

    // Bob's second device is started through here too, so every application of a test runs on the
    // same clock and relay, in a window of the same size.
    std::unique_ptr<DesktopProfile> start(const TestDevice& device, std::vector<ConversationSettings::Contact> contacts)
    {
        return startShownProfile(device, accountOf(device, relay.address(), std::move(contacts)), clock, relay.now(),
                                 {980, 680});
    }
    // Moves the shared clock on while it waits, so that timers set on it come due without real
    // waiting. The price is that a ring may expire meanwhile, which the next helper avoids.
    bool until(const std::function<bool()>& condition) { return untilOnClock(clock, condition); }
    // A ring lasts a while on the clock: while a loaded machine takes its time to join and ring,
    // a clock racing ahead at each look let the ring run out before Bob's window showed it.
    bool untilInTime(const std::function<bool()>& condition)
    {
        return untilAtRealPace(clock, condition, std::chrono::seconds(30));
    }
    // The reference points into the profile and must not be used once that profile is released.
    zelvo::VideoCallModel& video(DesktopProfile& profile) { return profile.root().context().video; }
    // Finds the button by its text and emits its click directly, without a mouse position. It
    // returns false when the button is missing or disabled, so asserting on it also checks that
    // the user could have pressed it.
    bool press(DesktopProfile& profile, const QString& text)
    {
        QQuickItem* found = clickable(&profile.window(), text);
        return found && found->isEnabled() && QMetaObject::invokeMethod(found, "clicked");
    }
    // Starts a call in the current group and returns once the caller is in its room. The camera
    // flag decides between the audio and the video invitation the others see. A failed ASSERT
    // leaves only this helper, not the test that called it.
    void callFrom(DesktopProfile& profile, const TestDevice& device, bool camera)
    {
        const zelvo::VerifiedGroup* verified = nullptr;
        for (const auto& candidate : profile.directory().context().groups()) {
            if (candidate.id() == group) verified = &candidate;
        }
        ASSERT_TRUE(verified);
        // Copied out of the directory's list, so that starting the call does not depend on the
        // list staying unchanged while the task runs.
        const zelvo::VerifiedGroup chosen = *verified;
        runTask(video(profile).groups().startGroupCall(chosen,
                                                       GroupClient(device.configuration(relay.address()), clock), 0, 0,
                                                       device.identity, camera, std::nullopt));
        // Waits at real pace, because the ring on the other side is already running while the
        // caller joins. On failure it prints the error the call model holds, if there is one.
        ASSERT_TRUE(untilInTime([&] { return video(profile).context().room != nullptr; }))
            << video(profile).context().error.value_or(QString()).toStdString();
    }
    // Bob's second device, on the same account, in the group; its window shown.
    std::unique_ptr<DesktopProfile> startBobsSecond(TestDevice& second)
    {
        // The device passed in keeps Bob's identity and gets a token of its own, which makes it
        // another device of the same account. The text has 16 characters and is padded with 27
        // more to reach 43.
        second.token = QStringLiteral("bob-Token_second").leftJustified(43, u'B');
        // The relay learns the new token before the application starts and connects with it.
        relay.addDevice(second.configuration(relay.address()));
        auto profile = start(second, {a.contact()});
        runTask(profile->directory().groupSync().refreshGroups());
        return profile;
    }
    // Whether the relay still lists a call in the group; leaving is told in the background.
    bool groupCallRuns()
    {
        // Reads the thread as Alice through a new client, whichever device left last, so the
        // answer comes from the relay and not from what a window still shows.
        return runTask(GroupClient(a.configuration(relay.address()), clock).thread(group, 0, 0)).call.has_value();
    }

    // Declared first, so it watches from before the relay starts until after both applications are
    // gone.
    WarningWatch warningWatch;
    TestRelay relay;
    TestDevice a = alice();
    TestDevice b = bob();
    TestDevice c = carol();
    ManualClock clock;
    std::unique_ptr<DesktopProfile> alices;
    std::unique_ptr<DesktopProfile> bobs;
    QUuid group;
};

} // namespace

// Two calls follow each other on the same applications, so the first has to be over on both sides
// and on the relay before Bob starts the second.
TEST_F(GroupRingViewTest, ARingJoinedWithoutCameraThenAVideoRingIgnored)
{
    callFrom(*alices, a, false);
    ASSERT_TRUE(untilInTime([&] { return shown(&bobs->window(), QStringLiteral("Appel audio de groupe")); }))
        << "Bob's window shows no invitation";
    EXPECT_TRUE(shown(&bobs->window(), QStringLiteral("La Cordée")));
    EXPECT_TRUE(video(*bobs).sounds().ringing());
    // In its own « Appel de groupe » window above the others, nothing of it over the workspace.
    auto* invitation = qobject_cast<QQuickWindow*>(
        dynamic_cast<zelvo::CallWindowHost&>(bobs->root().callWindows().callWindow()).window());
    // The cast gives null if the call window is not a Qt Quick window; the test stops here before
    // using it.
    ASSERT_TRUE(invitation && invitation->isVisible());
    EXPECT_EQ(invitation->title(), QStringLiteral("Appel de groupe"));
    EXPECT_TRUE(invitation->flags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(shown(invitation->contentItem(), QStringLiteral("La Cordée"), false));
    // The wait at the top found this same text starting from the window, which also reaches the
    // separate call window. Starting from the content item keeps the search within the workspace,
    // where it must not appear.
    EXPECT_FALSE(shown(bobs->window().contentItem(), QStringLiteral("Appel audio de groupe"), false));
    // Without the variable no picture is taken, and the test checks the same things otherwise. The
    // folder must already exist, since saving an image creates none.
    if (const QByteArray folder = qgetenv("ZELVO_SCREENSHOT_DIR"); !folder.isEmpty()) {
        drainEvents();
        EXPECT_TRUE(
            invitation->grabWindow().save(QDir(QString::fromLocal8Bit(folder)).filePath("group-call-invitation.png")));
    }
    ASSERT_TRUE(press(*bobs, QStringLiteral("Rejoindre")));
    ASSERT_TRUE(until([&] { return video(*bobs).context().room != nullptr; })) << "Bob never joined";
    EXPECT_FALSE(shown(&bobs->window(), QStringLiteral("Appel audio de groupe")));
    EXPECT_FALSE(video(*bobs).sounds().ringing());
    // The call is the group's on both sides: its banner names the group, and the group's row
    // leads the sidebar as the conversation in call.
    for (DesktopProfile* profile : {alices.get(), bobs.get()}) {
        EXPECT_EQ(video(*profile).state().activeCallConversationID, group);
        const auto banners = drawnNamed(profile->window(), QStringLiteral("callBanner"));
        // Exactly one banner is required, and the ASSERT also protects the front() that follows.
        ASSERT_EQ(banners.size(), 1u);
        EXPECT_TRUE(shown(banners.front(), QStringLiteral("La Cordée"), false));
        // The sidebar may catch up after the room has opened, so its rows are read again at each
        // look, and checked for emptiness before the first one is used.
        ASSERT_TRUE(until([&] {
            const auto& rows = profile->app().workspace()->layout()->sidebar()->rows();
            return !rows.empty() && rows.front().id == group && rows.front().content.callInProgress;
        }));
    }

    // The call room is brought into view first, because the hang-up button is looked up among what
    // is shown.
    ASSERT_TRUE((showCallRoom(*alices, clock) && press(*alices, QStringLiteral("Raccrocher"))));
    ASSERT_TRUE((showCallRoom(*bobs, clock) && press(*bobs, QStringLiteral("Raccrocher"))));
    ASSERT_TRUE(
        until([&] { return !video(*alices).context().activeCallID() && !video(*bobs).context().activeCallID(); }));
    // The applications forget the call before the relay has necessarily heard of it. Without this
    // wait Bob's new call could meet the old one still listed.
    ASSERT_TRUE(until([&] { return !groupCallRuns(); })) << "the call outlives its last participant";

    callFrom(*bobs, b, true);
    ASSERT_TRUE(until([&] { return shown(&alices->window(), QStringLiteral("Appel vidéo de groupe")); }));
    EXPECT_TRUE(until([&] {
        return shown(&alices->window(),
                     QStringLiteral("Autorise la caméra dans les réglages système pour afficher l’aperçu."));
    })) << "no camera on this machine, and the invitation says so";
    EXPECT_TRUE(drawnOne(alices->window(), QStringLiteral("cameraPreviewFailureSymbol")))
        << "under the crossed-out camera, as the answer panel's preview shows it";
    EXPECT_TRUE(clickable(&alices->window(), QStringLiteral("Rejoindre avec caméra")));
    ASSERT_TRUE(press(*alices, QStringLiteral("Ignorer")));
    // Ignoring only removes the invitation on Alice's side. Bob stays in his call until the
    // fixture releases his application.
    EXPECT_TRUE(until([&] { return !shown(&alices->window(), QStringLiteral("Appel vidéo de groupe")); }));
    EXPECT_FALSE(video(*alices).context().activeCallID()) << "ignoring joins nothing";
    EXPECT_FALSE(video(*alices).sounds().ringing());
}

TEST_F(GroupRingViewTest, AGroupWhoseMembersChangedCallsUnderItsOwnTitle)
{
    // Carol joined a second group and left it: its record still names her, the relay no longer
    // takes a packet for her.
    group = runTask(alices->directory().groupCommands().createGroup(
        QUuid::createUuid(), QStringLiteral("Les Trois Sommets"), {b.contact(), c.contact()}));
    // Carol has no application, so a bare client answers for her. She has to accept before she can
    // leave as a member.
    runTask(GroupClient(c.configuration(relay.address())).respondToInvitation(group, true));
    runTask(GroupClient(c.configuration(relay.address())).leave(group));
    // Both directories are refreshed only after Carol has left, so the call starts from what the
    // relay says of the group by then.
    runTask(alices->directory().groupSync().refreshGroups());
    runTask(bobs->directory().groupSync().refreshGroups());
    callFrom(*alices, a, false);
    // The title is the group's own name, even though its membership has changed.
    EXPECT_EQ(video(*alices).context().callTitle(), QStringLiteral("Les Trois Sommets"));
    ASSERT_TRUE(untilInTime([&] { return shown(&bobs->window(), QStringLiteral("Appel audio de groupe")); }));
    EXPECT_TRUE(shown(&bobs->window(), QStringLiteral("Les Trois Sommets")));
    // The invitation window's close button ignores the call as « Ignorer » does.
    auto* invitation = qobject_cast<QQuickWindow*>(
        dynamic_cast<zelvo::CallWindowHost&>(bobs->root().callWindows().callWindow()).window());
    ASSERT_TRUE(invitation && invitation->isVisible());
    // Closing empties the pending ring and hides the window. The window object itself lives on, as
    // its visibility is still read below.
    invitation->close();
    EXPECT_TRUE(until([&] { return !video(*bobs).context().groupRing; })) << "closed, the ring is ignored";
    EXPECT_FALSE(invitation->isVisible());
    EXPECT_FALSE(video(*bobs).sounds().ringing());
    EXPECT_FALSE(video(*bobs).context().activeCallID());
    // Bob never came in, so Alice is the only one who has to hang up.
    ASSERT_TRUE((showCallRoom(*alices, clock) && press(*alices, QStringLiteral("Raccrocher"))));
    ASSERT_TRUE(until([&] { return !video(*alices).context().activeCallID(); }));
}

// The call is started here without callFrom, which returns only once the room is open: the second
// start has to arrive while the first join is still running.
TEST_F(GroupRingViewTest, TheCallAliceStartedRingsBackUntilBobComesInAndHerSecondJoinStartsNone)
{
    const zelvo::VerifiedGroup* verified = nullptr;
    for (const auto& candidate : alices->directory().context().groups()) {
        if (candidate.id() == group) verified = &candidate;
    }
    ASSERT_TRUE(verified);
    runTask(video(*alices).groups().startGroupCall(*verified, GroupClient(a.configuration(relay.address()), clock), 0,
                                                   0, a.identity, false, std::nullopt));
    // The call has its id as soon as the start returns, before the room exists; the second start
    // needs it.
    const auto id = video(*alices).context().activeCallID();
    ASSERT_TRUE(id);
    ASSERT_TRUE(video(*alices).context().joinTask) << "the join runs";
    // Asks for the same call with the opposite camera choice. Had the second start been taken up,
    // the choice checked next would have turned from false to true.
    video(*alices).joins().startGroupJoin(*id, true);
    EXPECT_EQ(video(*alices).context().cameraChoice, false) << "the second start changes nothing";
    // The room alone is not enough: the join task must also have ended, so that the count below
    // sees every join this start could have sent.
    ASSERT_TRUE(until([&] { return video(*alices).context().room && !video(*alices).context().joinTask; }));
    // Counted in the relay's record of Alice's requests, so a duplicate would show even if her
    // window hid it.
    EXPECT_EQ(std::ranges::count(actionsSent(relay, a, "/v1/group-thread"), std::string("call-join")), 1) << "one join";
    // Being in the room does not stop the ringback; it lasts until another member comes in.
    EXPECT_TRUE(video(*alices).joins().awaitingFirstGroupAnswer());
    EXPECT_TRUE(alices->callSounds.playing(QStringLiteral("waiting"))) << "Alice hears the ringback";

    ASSERT_TRUE(untilInTime([&] { return shown(&bobs->window(), QStringLiteral("Appel audio de groupe")); }));
    ASSERT_TRUE(press(*bobs, QStringLiteral("Rejoindre")));
    ASSERT_TRUE(until([&] { return video(*bobs).context().room != nullptr; }));
    // Bob's room opens before Alice has necessarily heard of his arrival, so the silence is waited
    // for.
    EXPECT_TRUE(until([&] { return !alices->callSounds.playing(QStringLiteral("waiting")); }))
        << "the ringback stops when Bob comes in";
    EXPECT_FALSE(video(*alices).joins().awaitingFirstGroupAnswer());
    // A count rather than a look at what plays now, so a ringback that started and stopped again
    // would be caught too.
    EXPECT_EQ(bobs->callSounds.count(QStringLiteral("waiting")), 0) << "joining a running call rings back nothing";
    ASSERT_TRUE((showCallRoom(*alices, clock) && press(*alices, QStringLiteral("Raccrocher"))));
    ASSERT_TRUE((showCallRoom(*bobs, clock) && press(*bobs, QStringLiteral("Raccrocher"))));
}

// Every round is a complete call: Alice starts it, Bob joins on his first device, a new second
// device comes in one way, and all hang up. Alice's and Bob's first applications stay open
// throughout, so each round has to leave them without a call.
TEST_F(GroupRingViewTest, BobsSecondDeviceJoinsTheCallOfHisFirstMutedOrTakesItOver)
{
    // The answer panel's join, and the sidebar row's two ways in its popover.
    struct Way {
        // The name labels failures, fromRow says whether the popover must be opened before the
        // button can be pressed, and takingOver selects the expected outcome.
        const char* name;
        bool fromRow;
        QString button;
        bool takingOver;
    };
    const Way ways[] = {
        {"joining beside from the panel", false, QStringLiteral("Rejoindre sans caméra"), false},
        {"joining beside from the row", true, QStringLiteral("Sans vidéo · micro coupé"), false},
        {"taking over from the row", true, QStringLiteral("Basculer l’appel sur cet appareil"), true},
    };
    // The next round may only start once the relay lists no call, which the waits at the end of
    // the loop ensure.
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        const bool takingOver = way.takingOver;
        callFrom(*alices, a, false);
        ASSERT_TRUE(untilInTime([&] { return shown(&bobs->window(), QStringLiteral("Appel audio de groupe")); }));
        ASSERT_TRUE(press(*bobs, QStringLiteral("Rejoindre")));
        ASSERT_TRUE(until([&] { return video(*bobs).context().room != nullptr; }));

        // Made anew in each round and declared before the application that runs on it, so it
        // outlives that application.
        TestDevice second = bob();
        std::unique_ptr<DesktopProfile> bobs2 = startBobsSecond(second);
        zelvo::VideoCallModel& here = video(*bobs2);
        ASSERT_TRUE(until([&] { return here.context().offeredOnOtherDevice; }))
            << "the call runs on Bob's first device";
        // The same id on both devices shows that the offer is the running call and not a new one.
        EXPECT_EQ(here.context().activeCallID(), video(*bobs).context().activeCallID());
        EXPECT_FALSE(here.sounds().ringing()) << "a call the account is in does not ring on its other devices";
        ASSERT_TRUE(until([&] { return shown(&bobs2->window(), QStringLiteral("Sur un autre appareil")); }));
        EXPECT_TRUE(shown(drawnNamed(bobs2->window(), QStringLiteral("otherDeviceCall")).front(),
                          QStringLiteral("La Cordée"), false));

        // The panel's button is already on screen. The row's two buttons exist for the user only
        // in its popover, so the row is clicked first.
        if (way.fromRow) {
            QQuickItem* row = drawnNamed(bobs2->window(), QStringLiteral("otherDeviceCall")).front();
            ASSERT_TRUE(QMetaObject::invokeMethod(row, "clicked"));
            ASSERT_TRUE(until([&] { return shown(&bobs2->window(), QStringLiteral("Rejoindre cet appel")); }));
        }
        ASSERT_TRUE(press(*bobs2, way.button));
        EXPECT_FALSE(shown(&bobs2->window(), QStringLiteral("Rejoindre cet appel"))) << "the popover closed";
        // Waits for the end of the join task as well as for the room, so that microphone and
        // camera are read in their final state.
        ASSERT_TRUE(until([&] { return here.context().room && !here.context().joinTask; }))
            << here.context().error.value_or(QString()).toStdString();
        EXPECT_FALSE(here.context().error);
        EXPECT_FALSE(here.context().offeredOnOtherDevice);
        // The three checks follow the way chosen. Joining beside gives microphone off, camera off
        // and an additional device; taking over gives microphone on, camera on and no additional
        // device, even though Alice started an audio call.
        EXPECT_EQ(here.capture().microphoneEnabled(), takingOver) << "an extra device joins muted";
        EXPECT_EQ(here.capture().cameraEnabled(), takingOver) << "taking over turns the camera on";
        EXPECT_EQ(here.joins().additionalDevice(), !takingOver);

        // Bob's first application lives through all rounds and may have played this sound when an
        // earlier one ended, so the count is compared with its value now rather than with zero.
        const int endSounds = bobs->callSounds.count(QStringLiteral("ended"));
        if (takingOver) {
            // The first device must do both: lose its room and see the call as running elsewhere.
            ASSERT_TRUE(until([&] {
                return video(*bobs).context().offeredOnOtherDevice && !video(*bobs).context().room;
            })) << "the first device leaves the call taken over, which it is offered again";
            EXPECT_EQ(bobs->callSounds.count(QStringLiteral("ended")), endSounds) << "it leaves quietly";
        } else {
            // Staying in the call gives no event to wait for. The clock jumps ten seconds and the
            // events are handled, so that a departure would have had its chance to show.
            clock.advance(10s);
            drainEvents(20);
            EXPECT_TRUE(video(*bobs).context().room) << "the first device keeps the call";
        }
        EXPECT_TRUE(here.context().room) << "the device the call is on keeps it";

        for (DesktopProfile* profile : {alices.get(), bobs.get(), bobs2.get()}) {
            // After a takeover Bob's first device has no room left, so two windows hang up; in the
            // rounds that join beside, all three do.
            if (video(*profile).context().room)
                ASSERT_TRUE((showCallRoom(*profile, clock) && press(*profile, QStringLiteral("Raccrocher"))));
        }
        ASSERT_TRUE(until([&] { return !groupCallRuns(); }));
        // A device holds the id of a call merely offered to it as well, so this also waits for the
        // offer to vanish on a device that was not in the room.
        ASSERT_TRUE(until([&] {
            return !video(*bobs).context().activeCallID() && !video(*bobs2).context().activeCallID();
        })) << "the call offered on the other device goes with the call";
        // The second device is gone before the next call rings. The reference to its call model
        // ends with it and must not be used past this line.
        bobs2.reset();
    }
}
