// A call that holds, or ends, as its link to the media server fails: two applications, each
// composed as the entry point does (DesktopServices, the application object, its QML window),
// through the loopback relay and a real media server (started around this program:
// ZELVO_MEDIA_SERVER), in the test source mode of their calls. The server putting Bob out of the
// call's room ends his call at once, with no reconnection, while Alice's room goes on without him.
// With the way to the server cut for a moment, Bob's window says « Reconnexion… » over the stage
// and « On ne t’entend plus » with the connection-lost sound, until the call's room gets its link
// back by itself: the notice goes, and the same room, never given up, carries Bob's tone to Alice
// again. Cut for longer in a group call of three (Carol at 880 Hz), the room gives up,
// then the call's own recovery: Alice's window offers « Rejoindre sans caméra » and « Rejoindre avec
// caméra » (the picture of the user guide), and joining again from it brings Bob's tone back. With
// 30 % of what Bob receives lost on the way, his link reads weak: he gives up Alice's pictures for
// her tone, and gets them back once nothing is lost any more; meanwhile Alice's link, as he
// counts her packets, reads poor. With all of it lost, Alice's camera
// on, Bob's stage shows her intermission, announced as such, until her media comes again (the
// picture of the user guide).

#include <gtest/gtest.h>

#include <QAccessible>
#include <QCursor>
#include <QGuiApplication>
#include <QQuickItem>
#include <QScreen>

#include "ZelvoChat/Calls/VideoCallModel.h"
#include "support/MediaServerProfiles.h"
#include "support/QtWarnings.h"
#include "support/QuickItems.h"
#include "support/RelayCallSeeding.h"
#include "support/WindowScreenshot.h"

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;

namespace {

class CallHoldStoryTest : public ::testing::Test, protected MediaServerProfiles {};

// The devices reach the server through a door the story shuts.
class CallCutStoryTest : public ::testing::Test, protected MediaServerProfiles {
protected:
    CallCutStoryTest() : MediaServerProfiles(testTone(660), true) {}
};

// Bob's subscriptions lose the share of their packets `loss` says, 0 at first.
struct LossShare {
    std::shared_ptr<std::atomic<int>> loss = std::make_shared<std::atomic<int>>(0);
    static zelvo::CallMediaSources lossy(zelvo::CallMediaSources sources, std::shared_ptr<std::atomic<int>> loss)
    {
        sources.incomingLossPercent = std::move(loss);
        return sources;
    }
};

class CallLossStoryTest : public ::testing::Test, protected LossShare, protected MediaServerProfiles {
protected:
    CallLossStoryTest() : MediaServerProfiles(lossy(testTone(660), loss)) {}
    quint64 picturesFromAlice() { return pictures(*bobs, a); }
};

} // namespace

TEST_F(CallHoldStoryTest, TheServerPuttingBobOutEndsHisCallAtOnceWithoutReconnecting)
{
    QtWarnings warnings;
    ASSERT_TRUE(callAndAnswer(QStringLiteral("Répondre sans caméra")));
    ASSERT_TRUE(processEventsUntil([&] { return carriesTone(received(*alices, b), 660, 440); }, 15s))
        << "Alice hears Bob";
    const QUuid call = *video(*alices).context().activeCallID();
    const QString bob = *video(*bobs).context().room->localParticipant().identity;

    ASSERT_TRUE(relay::RelayCallSeeding(relay).putOutOfMediaRoom(call, bob.toStdString()));
    // On the clock as it stands: nothing of Bob's end waits for a pause.
    bool reconnected = false;
    EXPECT_TRUE(processEventsUntil(
        [&] {
            reconnected = reconnected || video(*bobs).context().recovering || video(*bobs).context().connecting;
            return !video(*bobs).context().activeCallID();
        },
        15s))
        << "Bob's call ends";
    EXPECT_FALSE(reconnected) << "a device put out does not join again";
    EXPECT_FALSE(video(*bobs).context().room);
    EXPECT_FALSE(shown(&bobs->window(), QStringLiteral("Reconnexion à l’appel…")));
    EXPECT_TRUE(processEventsUntil(
        [&] { return !video(*alices).context().room || video(*alices).context().room->remoteParticipants().empty(); },
        15s))
        << "Alice's room goes on without him";
    if (video(*alices).context().activeCallID()) ASSERT_TRUE(click(&alices->window(), QStringLiteral("Raccrocher")));
    EXPECT_TRUE(warnings.empty()) << warnings.text();
}

TEST_F(CallCutStoryTest, AMomentsCutShowsReconnectingAndTheSameRoomCarriesBobsToneAgain)
{
    QtWarnings warnings;
    ASSERT_TRUE(callAndAnswer(QStringLiteral("Répondre sans caméra")));
    ASSERT_TRUE(processEventsUntil([&] { return carriesTone(received(*alices, b), 660, 440); }, 15s))
        << "Alice hears Bob";
    const std::shared_ptr<zelvo::MediaRoom> bobsRoom = video(*bobs).context().room;
    const std::shared_ptr<zelvo::MediaRoom> alicesRoom = video(*alices).context().room;

    const auto notice = [&] { return drawnOne(bobs->window(), QStringLiteral("callAudioInterruptionNotice")); };
    EXPECT_FALSE(notice());
    EXPECT_FALSE(bobs->callSounds.started().contains(QStringLiteral("connectionLost")));

    door->shut();
    const QString reconnecting = QStringLiteral("Reconnexion…");
    ASSERT_TRUE(processEventsUntil([&] { return bobsRoom->reconnecting(); }, 15s)) << "Bob's room reconnects";
    EXPECT_TRUE(processEventsUntil([&] { return shown(&bobs->window(), reconnecting) != nullptr; }, 5s))
        << "and his window says so over the stage";
    // His microphone reaches nobody: « On ne t’entend plus » at the top of the screen under the
    // pointer, above every window where the desktop allows it, with the connection-lost sound.
    ASSERT_TRUE(processEventsUntil([&] { return notice() != nullptr; }, 5s)) << "Bob's notice shows";
    QAccessibleInterface* told = QAccessible::queryAccessibleInterface(notice());
    ASSERT_TRUE(told);
    EXPECT_EQ(told->text(QAccessible::Name), QStringLiteral("On ne t’entend plus"));
    EXPECT_EQ(told->text(QAccessible::Description), QStringLiteral("Connexion audio interrompue"));
    if (QQuickWindow* alert = notice()->window(); alert != &bobs->window()) {
        const QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
        if (!screen) screen = QGuiApplication::primaryScreen();
        EXPECT_EQ(alert->y(), screen->availableGeometry().top() + 24) << "at the top of the screen under the pointer";
        EXPECT_NEAR(alert->x() + alert->width() / 2.0, screen->availableGeometry().center().x(), 1);
    }
    EXPECT_EQ(bobs->callSounds.count(QStringLiteral("connectionLost")), 1);
    EXPECT_TRUE(video(*alices).context().activeCallID()) << "Alice keeps her call";
    EXPECT_FALSE(video(*bobs).context().recovering) << "the room tries by itself first";

    ASSERT_TRUE(door->open());
    ASSERT_TRUE(processEventsUntil([&] { return !bobsRoom->reconnecting() && !alicesRoom->reconnecting(); }, 15s));
    EXPECT_EQ(video(*bobs).context().room, bobsRoom) << "the same room, not a new join";
    EXPECT_EQ(video(*alices).context().room, alicesRoom);
    EXPECT_TRUE(bobsRoom->connected());
    EXPECT_FALSE(shown(&bobs->window(), reconnecting));
    EXPECT_TRUE(processEventsUntil([&] { return notice() == nullptr; }, 5s)) << "the notice goes with the link";
    EXPECT_TRUE(bobs->callSounds.started().contains(QStringLiteral("connectionRestored")));
    EXPECT_TRUE(processEventsUntil([&] { return carriesTone(received(*alices, b), 660, 440); }, 5s))
        << "Alice hears Bob's tone again within 5 s of the link's return";
    ASSERT_TRUE(click(&alices->window(), QStringLiteral("Raccrocher")));
    EXPECT_TRUE(processEventsUntil([&] { return !video(*bobs).context().activeCallID(); }, 15s))
        << "Bob's call ends with hers";
    EXPECT_TRUE(warnings.empty()) << warnings.text();
}

TEST_F(CallLossStoryTest, AtThirtyPercentLossBobGivesUpAlicesPicturesForHerToneAndGetsThemBackAfter)
{
    QtWarnings warnings;
    ASSERT_TRUE(callAndAnswer(QStringLiteral("Répondre sans caméra")));
    ASSERT_TRUE(processEventsUntil(
        [&] { return clickable(&alices->window(), QStringLiteral("Activer la caméra")) != nullptr; }));
    ASSERT_TRUE(click(&alices->window(), QStringLiteral("Activer la caméra")));
    ASSERT_TRUE(picturesFlow(*bobs, a)) << "Bob sees Alice";
    const QString notice = QStringLiteral("Connexion faible · priorité aux voix");
    const QString alice = *video(*alices).context().room->localParticipant().identity;
    const std::shared_ptr<zelvo::MediaRoom> bobsRoom = video(*bobs).context().room;

    loss->store(30);
    // Bob's own counts of what goes missing of Alice's packets: her link, as he receives it, is
    // poor, not lost, and her pictures show no intermission.
    ASSERT_TRUE(processEventsUntil([&] { return bobsRoom->linkQuality(alice) == zelvo::MediaLinkQuality::poor; }, 15s))
        << "Bob counts Alice's packets lost";
    // The server tells Bob of the packets he asks again; the call waits 3 s of a poor link.
    ASSERT_TRUE(untilAtRealPace(
        clock, [&] { return video(*bobs).joins().linkQuality().voicePriority(); }, 60s))
        << "Bob's link reads weak";
    EXPECT_TRUE(shown(&bobs->window(), notice));
    // The clock stands still: the restriction holds while Bob listens.
    const quint64 restricted = picturesFromAlice();
    EXPECT_TRUE(processEventsUntil([&] { return carriesTone(received(*bobs, a), 440, 660); }, 15s))
        << "Bob still hears Alice's tone";
    EXPECT_LE(picturesFromAlice(), restricted + 10) << "but no longer gets her pictures";

    loss->store(0);
    ASSERT_TRUE(untilAtRealPace(
        clock, [&] { return !video(*bobs).joins().linkQuality().voicePriority(); }, 60s))
        << "4 s of a good link";
    EXPECT_TRUE(processEventsUntil([&] { return bobsRoom->linkQuality(alice) == zelvo::MediaLinkQuality::good; }, 15s))
        << "nothing of Alice's lost any more";
    EXPECT_TRUE(picturesFlow(*bobs, a)) << "Alice's pictures come back";
    EXPECT_FALSE(shown(&bobs->window(), notice));
    ASSERT_TRUE(click(&alices->window(), QStringLiteral("Raccrocher")));
    EXPECT_TRUE(processEventsUntil([&] { return !video(*bobs).context().activeCallID(); }, 15s));
    EXPECT_TRUE(warnings.empty()) << warnings.text();
}

TEST_F(CallCutStoryTest, AGroupCallWhoseRecoveryGaveUpIsJoinedAgainFromItsWindow)
{
    QtWarnings warnings;
    const std::optional<zelvo::VerifiedGroup> group = startCarolsGroup();
    ASSERT_TRUE(group);
    ASSERT_TRUE(callTheGroup(*group));
    ASSERT_TRUE(processEventsUntil([&] { return carriesTone(received(*alices, b), 660, 440); }, 15s))
        << "Alice hears Bob";

    door->shut();
    const QString gaveUp = QStringLiteral("Reconnexion impossible. Tu peux réessayer depuis cette fenêtre.");
    const QString rejoin = QStringLiteral("Rejoindre sans caméra");
    // The room's own tries pass on the machine's time, the recovery's pauses on the clock. The door
    // opens once both have given up: a room still trying would find its way back by itself.
    for (DesktopProfile* member : {alices.get(), bobs.get()}) {
        ASSERT_TRUE(untilOnClock(clock, [&] { return video(*member).context().error == gaveUp; }))
            << video(*member).context().error.value_or(QString()).toStdString();
    }
    EXPECT_TRUE(video(*alices).context().activeCallID()) << "the call stays, without its room";
    EXPECT_TRUE(shown(&alices->window(), gaveUp));
    EXPECT_TRUE(clickable(&alices->window(), rejoin));
    EXPECT_TRUE(clickable(&alices->window(), QStringLiteral("Rejoindre avec caméra")));
    saveWindowScreenshot(alices->window(), QStringLiteral("call-recovery-gave-up.png"));

    ASSERT_TRUE(door->open());
    for (DesktopProfile* member : {alices.get(), bobs.get()}) {
        ASSERT_TRUE(untilOnClock(clock, [&] { return clickable(&member->window(), rejoin) != nullptr; }));
        ASSERT_TRUE(click(&member->window(), rejoin));
        ASSERT_TRUE(untilOnClock(clock, [&] { return video(*member).context().room != nullptr; }))
            << video(*member).context().error.value_or(QString()).toStdString();
        EXPECT_FALSE(video(*member).context().error);
    }
    EXPECT_TRUE(processEventsUntil([&] { return carriesTone(received(*alices, b), 660, 440); }, 15s))
        << "Alice hears Bob again";
    for (DesktopProfile* member : {carols.get(), bobs.get(), alices.get()}) {
        if (video(*member).context().activeCallID())
            ASSERT_TRUE(click(&member->window(), QStringLiteral("Raccrocher")));
    }
    // What each call that gave up logs, and nothing else.
    for (const QString& warning : warnings.list())
        EXPECT_EQ(warning, QStringLiteral("Media connection not recovered"));
}

TEST_F(CallLossStoryTest, AllOfAlicesMediaLostOnTheWayShowsHerIntermissionOnBobsStageUntilItComesAgain)
{
    QtWarnings warnings;
    ASSERT_TRUE(callAndAnswer(QStringLiteral("Répondre sans caméra")));
    ASSERT_TRUE(processEventsUntil(
        [&] { return clickable(&alices->window(), QStringLiteral("Activer la caméra")) != nullptr; }));
    ASSERT_TRUE(click(&alices->window(), QStringLiteral("Activer la caméra")));
    ASSERT_TRUE(picturesFlow(*bobs, a)) << "Bob sees Alice";
    // On the stage and on its thumbnail alike.
    const auto intermission = [&] {
        const std::vector<QQuickItem*> shown = drawnNamed(bobs->window(), QStringLiteral("callIntermission"));
        return shown.empty() ? nullptr : shown.front();
    };
    EXPECT_FALSE(intermission());
    const QString alice = *video(*alices).context().room->localParticipant().identity;
    const std::shared_ptr<zelvo::MediaRoom> bobsRoom = video(*bobs).context().room;
    // The views read the room once a burst of its news is over, on the call's clock; that clock
    // moves no further, so that Bob's own weak link does not give up the pictures meanwhile.
    const auto settled = [&](const std::function<bool()>& condition) {
        for (int i = 0; i < 20; ++i) {
            drainEvents();
            clock.advance(50ms);
            if (processEventsUntil(condition, 1s)) return true;
        }
        return false;
    };

    // The server rates nobody: Bob reads Alice's link from what he receives of her, nothing for 2 s.
    loss->store(100);
    ASSERT_TRUE(processEventsUntil([&] { return bobsRoom->linkQuality(alice) == zelvo::MediaLinkQuality::lost; }, 15s))
        << "Bob receives nothing of Alice";
    ASSERT_TRUE(settled([&] { return intermission() != nullptr; })) << "Bob's stage shows Alice's intermission";
    QAccessibleInterface* tile = QAccessible::queryAccessibleInterface(intermission()->parentItem());
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->text(QAccessible::Name), QStringLiteral("Connexion du participant interrompue"));
    saveWindowScreenshot(bobs->window(), QStringLiteral("call-intermission.png"));

    loss->store(0);
    ASSERT_TRUE(processEventsUntil([&] { return bobsRoom->linkQuality(alice) != zelvo::MediaLinkQuality::lost; }, 15s))
        << "her media comes again";
    ASSERT_TRUE(settled([&] { return intermission() == nullptr; })) << "and her intermission goes";
    EXPECT_TRUE(picturesFlow(*bobs, a)) << "with her pictures";
    ASSERT_TRUE(click(&alices->window(), QStringLiteral("Raccrocher")));
    EXPECT_TRUE(processEventsUntil([&] { return !video(*bobs).context().activeCallID(); }, 15s));
    EXPECT_TRUE(warnings.empty()) << warnings.text();
}
