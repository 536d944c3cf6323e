// A direct call between two running applications, each composed as the entry point does
// (DesktopServices, the application object, its QML window), on the loopback relay behind a door
// that can be shut. Alice calls Bob from the conversation's header; Bob's window rings and Alice
// hears the ringback; Bob declines; Alice calls again, Bob answers without the camera and both
// join; Alice hangs up and Bob's call ends at once, one end sound each. Then the
// relay falls silent while a call rings, and the call is cut and ended once it answers again.
// Bob's answer with a camera the desktop refuses sends nothing, and two quick answers accept once.
// While Alice's video call rings, Bob's window shows his own camera until he answers.
// A lost link of Alice's shows « On ne t’entend plus » above every window until it returns.
// The incoming call and the notice are drawn where ZELVO_SCREENSHOT_DIR says (call-screenshot.sh
// and microphone-alert-screenshot.sh run them under Xvfb for the user guide).

#include <gtest/gtest.h>

#include <QAccessible>
#include <QCursor>
#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QScreen>
#include <QTest>

#include "ZelvoChat/Calls/CallWindowHost.h"
#include "ZelvoChat/Calls/MediaRoomClient.h"
#include "ZelvoChat/Calls/VideoCallModel.h"
#include "ZelvoChat/Workspace/ConversationList.h"
#include "relay/VideoRoutes.h"
#include "support/TestRelay.h"
namespace parlume::testing {
using namespace parlume::relay;
}
#include "support/CallWindows.h"
#include "support/DesktopProfile.h"
#include "support/FakeCamera.h"
#include "support/QuickItems.h"
#include "support/RelayActions.h"
#include "support/RelayGate.h"
#include "support/TaskRunner.h"
#include "support/TestDevices.h"
#include "support/WarningWatch.h"

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;

namespace {

class DirectCallTest : public ::testing::Test {
protected:
    DirectCallTest()
    {
        enrolAsFriends(relay, gate.address(), a, b);
        // Each has a camera of the tests' own, so that no device of the machine is opened.
        aliceCamera.listed = {FakeCamera::pattern(QStringLiteral("alice-camera"))};
        bobCamera.listed = {FakeCamera::pattern(QStringLiteral("bob-camera"))};
        alices = start(a, b, aliceCamera);
        bobs = start(b, a, bobCamera);
        alices->root().setSelection(b.id);
    }
    ~DirectCallTest() override
    {
        alices.reset();
        bobs.reset();
    }

    std::unique_ptr<DesktopProfile> start(const TestDevice& device, const TestDevice& contact, FakeCamera& camera)
    {
        return startShownProfile(device, accountOf(device, gate.address(), {contact.contact()}), clock, relay.now(),
                                 {980, 680}, nullptr, &camera);
    }
    bool until(const std::function<bool()>& condition) { return untilOnClock(clock, condition); }
    zelvo::VideoCallModel& video(DesktopProfile& profile) { return profile.root().context().video; }
    QQuickItem* button(DesktopProfile& profile, const QString& text) { return clickable(&profile.window(), text); }
    bool press(DesktopProfile& profile, const QString& text)
    {
        QQuickItem* found = button(profile, text);
        return found && found->isEnabled() && QMetaObject::invokeMethod(found, "clicked");
    }
    void call()
    {
        ASSERT_TRUE(until([&] {
            return button(*alices, QStringLiteral("Appel audio")) &&
                   button(*alices, QStringLiteral("Appel audio"))->isEnabled();
        }));
        ASSERT_TRUE(press(*alices, QStringLiteral("Appel audio")));
        ASSERT_TRUE(until([&] { return video(*bobs).sounds().ringing(); })) << "Bob's window rings";
        // Bob's ring and the relay's answer to Alice's offer travel apart: either may come first.
        EXPECT_TRUE(until([&] { return alices->callSounds.playing(QStringLiteral("waiting")); }))
            << "Alice hears the ringback";
        EXPECT_TRUE(shown(&bobs->window(), QStringLiteral("Appel entrant")));
        EXPECT_TRUE(shown(&bobs->window(), QStringLiteral("Alice")));
    }

    // What the own card's call badge says, as drawn: its avatar's accessibility value while the
    // red disc shows; empty while it is hidden.
    static QString callBadge(DesktopProfile& profile)
    {
        QQuickItem* badge = namedItem(profile.window(), "profileCardCallBadge");
        QQuickItem* avatar = namedItem(profile.window(), "profileCardAvatar");
        if (!badge || !avatar || !badge->isVisible()) return {};
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(avatar);
        return accessible ? accessible->text(QAccessible::Description) : QStringLiteral("?");
    }

    // How many of the direct-call commands `device` sent are `action`.
    long sent(const TestDevice& device, const std::string& action) const
    {
        return std::ranges::count(actionsSent(relay, device, "/v1/video"), action);
    }

    // Any warning of Qt or the views fails the test.
    WarningWatch warningWatch;
    TestRelay relay;
    RelayGate gate{quint16(relay.port())};
    TestDevice a = alice();
    TestDevice b = bob();
    ManualClock clock;
    FakeCamera aliceCamera;
    FakeCamera bobCamera;
    std::unique_ptr<DesktopProfile> alices;
    std::unique_ptr<DesktopProfile> bobs;
};

} // namespace

TEST_F(DirectCallTest, AliceCallsBobWhoDeclinesThenAnswersAndBothHangUp)
{
    call();
    if (const QByteArray folder = qgetenv("ZELVO_SCREENSHOT_DIR"); !folder.isEmpty()) {
        drainEvents();
        EXPECT_TRUE(bobs->window().grabWindow().save(QDir(QString::fromLocal8Bit(folder)).filePath("call.png")));
    }
    ASSERT_TRUE(press(*bobs, QStringLiteral("Refuser")));
    EXPECT_FALSE(video(*bobs).sounds().ringing());
    ASSERT_TRUE(until([&] { return !video(*alices).context().activeCallID(); }))
        << "Alice's call ends with the refusal";
    EXPECT_FALSE(alices->callSounds.playing(QStringLiteral("waiting")));

    call();
    ASSERT_TRUE(press(*bobs, QStringLiteral("Répondre sans caméra")));
    ASSERT_TRUE(until([&] { return video(*bobs).context().room && video(*alices).context().room; })) << "both join";
    EXPECT_FALSE(alices->callSounds.playing(QStringLiteral("waiting")));
    EXPECT_FALSE(video(*bobs).sounds().ringing());
    // Each own card's avatar carries the red badge of the call running on its device.
    for (DesktopProfile* profile : {alices.get(), bobs.get()})
        EXPECT_TRUE(until([&] { return callBadge(*profile) == QStringLiteral("En appel audio"); }));

    ASSERT_TRUE((showCallRoom(*alices, clock) && press(*alices, QStringLiteral("Raccrocher"))));
    EXPECT_FALSE(video(*alices).context().activeCallID());
    EXPECT_TRUE(until([&] { return callBadge(*alices).isEmpty(); })) << "the badge goes with the call";
    // Alice left the room and the relay: Bob's call ends at once, with no time passing.
    const auto hungUpAt = clock.now();
    ASSERT_TRUE(processEventsUntil([&] { return !video(*bobs).context().activeCallID(); }, 30s))
        << "Bob is still in the call";
    EXPECT_EQ(clock.now(), hungUpAt);
    ASSERT_TRUE(until([&] { return bobs->callSounds.count(QStringLiteral("ended")) == 1; }));
    EXPECT_EQ(alices->callSounds.count(QStringLiteral("ended")), 1);
    drainEvents(20);
    EXPECT_EQ(bobs->callSounds.count(QStringLiteral("ended")), 1) << "one end sound";
    EXPECT_TRUE(until([&] { return callBadge(*bobs).isEmpty(); }));
}

// The « Appel » window: Alice's call rings in Bob's above the others and leaves his workspace
// alone; with the classic window chosen the whole call stays in it, its « Plein écran » fills the
// screen, and its close button leaves the call rather than closing over it.
TEST_F(DirectCallTest, TheCallWindowRingsHoldsTheClassicCallAndItsCloseButtonLeaves)
{
    bobs->root().context().settings.setValue(QStringLiteral("call.classicVideo"), true);
    auto& host = dynamic_cast<zelvo::CallWindowHost&>(bobs->root().callWindows().callWindow());
    auto* window = qobject_cast<QQuickWindow*>(host.window());
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->isVisible()) << "no call, no window";
    call();
    ASSERT_TRUE(window->isVisible());
    EXPECT_EQ(window->title(), QStringLiteral("Appel"));
    EXPECT_TRUE(host.aboveOthers());
    EXPECT_TRUE(window->flags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(shown(window->contentItem(), QStringLiteral("Appel entrant"), false));
    EXPECT_FALSE(shown(bobs->window().contentItem(), QStringLiteral("Appel entrant"), false))
        << "nothing of the call over the workspace";
    auto& aliceHost = dynamic_cast<zelvo::CallWindowHost&>(alices->root().callWindows().callWindow());
    EXPECT_TRUE(aliceHost.showsCall());
    EXPECT_FALSE(aliceHost.aboveOthers()) << "her own call is in front already";

    ASSERT_TRUE(press(*bobs, QStringLiteral("Répondre sans caméra")));
    ASSERT_TRUE(until([&] { return video(*bobs).context().room && video(*alices).context().room; })) << "both join";
    EXPECT_TRUE(until([&] { return !host.aboveOthers(); })) << "answered, an ordinary window";
    EXPECT_FALSE(window->flags().testFlag(Qt::WindowStaysOnTopHint));
    ASSERT_TRUE(until([&] { return !drawnNamed(*window, QStringLiteral("callRoomView")).empty(); }))
        << "the classic window holds the room";
    EXPECT_TRUE(until([&] { return !aliceHost.showsCall(); })) << "Alice's call goes on in her workspace";

    // Full screen as the desktop puts it, and back: the shell inside learns it.
    window->showFullScreen();
    EXPECT_TRUE(until([&] { return host.fullScreen(); }));
    window->showNormal();
    EXPECT_TRUE(until([&] { return !host.fullScreen(); }));

    // Closed during the call, the window goes with the call: Bob leaves it.
    window->close();
    ASSERT_TRUE(until([&] { return !video(*bobs).context().activeCallID(); })) << "the close button leaves the call";
    EXPECT_TRUE(until([&] { return !window->isVisible(); }));
    EXPECT_TRUE(until([&] { return !video(*alices).context().activeCallID(); }))
        << "a direct call ends with Bob's leaving";
}

TEST_F(DirectCallTest, ARingingCallIsCutWhenTheRelayFallsSilentAndEndedOnceItAnswers)
{
    call();
    gate.shut();
    ASSERT_TRUE(until([&] { return !video(*alices).context().activeCallID(); }));
    EXPECT_TRUE(shown(&alices->window(), QStringLiteral("Le relais ne répond plus. L’appel a été coupé.")));
    ASSERT_TRUE(video(*alices).context().ending) << "the end waits for the relay";
    EXPECT_FALSE(relay.calls().directCalls().empty());

    ASSERT_TRUE(gate.open());
    ASSERT_TRUE(until([&] { return !video(*alices).context().ending && relay.calls().directCalls().empty(); }));
    ASSERT_TRUE(until([&] { return !video(*bobs).context().activeCallID(); })) << "Bob stops ringing";
    EXPECT_FALSE(bobs->callSounds.playing(QStringLiteral("call")));
}

TEST_F(DirectCallTest, BobsAnswerWithARefusedCameraSendsNothingAndTwoQuickAnswersAcceptOnce)
{
    call();
    bobs->cameraPermission.granted = false;
    ASSERT_TRUE(press(*bobs, QStringLiteral("Répondre avec caméra")));
    const QString refused = zelvo::VideoCallModel::cameraRefusedText;
    ASSERT_TRUE(until([&] { return video(*bobs).context().error == refused && !video(*bobs).context().working; }));
    EXPECT_TRUE(shown(&bobs->window(), refused));
    EXPECT_EQ(bobs->cameraPermission.asked, 1);
    EXPECT_EQ(sent(b, "accept"), 0) << "nothing goes to the relay";
    EXPECT_EQ(video(*bobs).context().activeCallState(), VideoCall::State::ringing) << "the call still rings";
    EXPECT_FALSE(video(*bobs).context().consent);

    // The second press meets the first answer still waiting for the relay.
    QQuickItem* answer = button(*bobs, QStringLiteral("Répondre sans caméra"));
    ASSERT_TRUE(answer);
    ASSERT_TRUE(QMetaObject::invokeMethod(answer, "clicked"));
    EXPECT_TRUE(video(*bobs).context().working);
    QMetaObject::invokeMethod(answer, "clicked");
    runTask(video(*bobs).session().answerCall(false));
    ASSERT_TRUE(until([&] { return video(*bobs).context().room && video(*alices).context().room; })) << "both join";
    EXPECT_EQ(sent(b, "accept"), 1) << "one accept";
    EXPECT_EQ(bobs->cameraPermission.asked, 1) << "an answer without camera asks nothing";
    EXPECT_FALSE(video(*bobs).context().error);
    ASSERT_TRUE((showCallRoom(*alices, clock) && press(*alices, QStringLiteral("Raccrocher"))));
}

TEST_F(DirectCallTest, BobSeesHimselfWhileAlicesVideoCallRingsAndHisCameraIsLetGoWhenHeAnswersWithoutIt)
{
    ASSERT_TRUE(until([&] {
        return button(*alices, QStringLiteral("Appel vidéo")) &&
               button(*alices, QStringLiteral("Appel vidéo"))->isEnabled();
    }));
    ASSERT_TRUE(press(*alices, QStringLiteral("Appel vidéo")));
    ASSERT_TRUE(until([&] { return video(*bobs).sounds().ringing(); })) << "Bob's window rings";
    EXPECT_TRUE(until([&] { return drawnOne(bobs->window(), QStringLiteral("cameraPreviewPicture")) != nullptr; }))
        << "his own camera shows in the answer panel";
    EXPECT_EQ(bobCamera.holding(), 1);
    EXPECT_TRUE(drawnNamed(bobs->window(), QStringLiteral("cameraPreviewError")).empty());

    ASSERT_TRUE(press(*bobs, QStringLiteral("Répondre sans caméra")));
    ASSERT_TRUE(until([&] { return video(*bobs).context().room && video(*alices).context().room; })) << "both join";
    EXPECT_TRUE(drawnNamed(bobs->window(), QStringLiteral("cameraPreviewPicture")).empty());
    EXPECT_TRUE(until([&] { return bobCamera.holding() == 0; })) << "the preview let the camera go";
    ASSERT_TRUE((showCallRoom(*alices, clock) && press(*alices, QStringLiteral("Raccrocher"))));
    ASSERT_TRUE(until([&] { return !video(*bobs).context().activeCallID(); }));
}

// Alice's link is lost: « On ne t’entend plus » stands above every window at the top of the screen
// under the pointer, takes neither the focus nor a click, and she hears the cut; once her link is
// back the notice goes, with the sound of the return.
TEST_F(DirectCallTest, AlicesMicrophoneAlertStandsAboveEveryWindowWhileHerLinkIsLost)
{
    call();
    ASSERT_TRUE(press(*bobs, QStringLiteral("Répondre sans caméra")));
    ASSERT_TRUE(until([&] {
        return video(*bobs).context().room && video(*alices).context().room && !video(*alices).context().connecting;
    })) << "both join";
    const auto notice = [&] { return drawnOne(alices->window(), QStringLiteral("callAudioInterruptionNotice")); };
    EXPECT_FALSE(notice());

    Q_EMIT video(*alices).context().room->linkQualityChanged(zelvo::MediaLinkQuality::lost);
    ASSERT_TRUE(until([&] { return notice() != nullptr; })) << "the notice shows";
    QQuickWindow& alert = *notice()->window();
    EXPECT_NE(&alert, &alices->window()) << "a window of its own";
    EXPECT_TRUE(alert.flags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(alert.flags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(alert.flags() & Qt::WindowTransparentForInput);
    const QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    EXPECT_EQ(alert.y(), screen->availableGeometry().top() + 24) << "at the top of the screen under the pointer";
    EXPECT_NEAR(alert.x() + alert.width() / 2.0, screen->availableGeometry().center().x(), 1);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(notice());
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("On ne t’entend plus"));
    EXPECT_EQ(accessible->text(QAccessible::Description), QStringLiteral("Connexion audio interrompue"));
    EXPECT_TRUE(alices->callSounds.started().contains(QStringLiteral("connectionLost")));
    EXPECT_FALSE(drawnOne(bobs->window(), QStringLiteral("callAudioInterruptionNotice"))) << "Bob is heard";
    if (const QByteArray folder = qgetenv("ZELVO_SCREENSHOT_DIR"); !folder.isEmpty()) {
        drainEvents();
        EXPECT_TRUE(alert.grabWindow().save(QDir(QString::fromLocal8Bit(folder)).filePath("microphone-alert.png")));
    }

    Q_EMIT video(*alices).context().room->linkQualityChanged(zelvo::MediaLinkQuality::good);
    EXPECT_TRUE(until([&] { return notice() == nullptr; })) << "the notice goes with the link's return";
    EXPECT_TRUE(alices->callSounds.started().contains(QStringLiteral("connectionRestored")));
}
