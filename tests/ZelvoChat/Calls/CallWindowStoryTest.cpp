// The call window and the participants panel of calls between three applications composed as the
// entry point does (DesktopServices, the application object, its QML window), through the loopback
// relay and a real media server (started around this program: ZELVO_MEDIA_SERVER), each in the test
// source mode of its calls: Alice at 440 Hz, Bob at 660 Hz, Carol at 880 Hz.
// Alice calls Bob: his « Appel » window rings above his workspace, nothing of it over that; he
// answers with his camera, Alice turns hers on, and each hears the other's tone and decodes the
// other's pictures. Alice's microphone off silences her at Bob's, her camera off stops her pictures
// there. She calls Carol in from « Gérer les participants »: Bob hears her; Alice excludes her and
// Carol's media stops coming. In a call of their group, Carol's ring comes in « Appel de groupe »,
// she joins with her camera, and Alice and Bob decode her pictures.

#include <gtest/gtest.h>

#include <QQuickWindow>

#include "ZelvoChat/Calls/CallWindowHost.h"
#include "support/MediaServerProfiles.h"
#include "support/QtWarnings.h"

using namespace parlume;
using namespace parlume::testing;
using namespace std::chrono_literals;

namespace {

class CallWindowStoryTest : public ::testing::Test, protected MediaServerProfiles {
protected:
    bool until(const std::function<bool()>& condition) { return untilOnClock(clock, condition); }
    bool eventually(const std::function<bool()>& condition) { return processEventsUntil(condition, 30s); }
    static QQuickWindow* callWindowOf(DesktopProfile& profile)
    {
        return qobject_cast<QQuickWindow*>(
            dynamic_cast<zelvo::CallWindowHost&>(profile.root().callWindows().callWindow()).window());
    }
    // Whether `stopped` no longer grows while two seconds of `running`'s sound arrive. What was on
    // its way still lands (a loaded machine keeps more of it queued): the quiet is counted from the
    // last arrival on the sound's frames, not on any clock.
    static bool stopsWhile(const std::function<quint64()>& stopped,
                           const std::shared_ptr<zelvo::ReceivedMedia>& running)
    {
        if (!running) return false;
        const auto sounds = [&] { return running->audioFrames->passed.load(); };
        quint64 last = stopped();
        quint64 quietFrom = sounds();
        const bool settled = processEventsUntil(
            [&] {
                if (stopped() != last) {
                    last = stopped();
                    quietFrom = sounds();
                }
                return sounds() >= quietFrom + 25;
            },
            30s);
        const quint64 settledAt = sounds();
        return settled && processEventsUntil([&] { return sounds() >= settledAt + 100; }, 15s) && stopped() == last;
    }
    QQuickItem* participantRow(DesktopProfile& profile, const QString& name)
    {
        for (QQuickItem* row : drawnNamed(profile.window(), QStringLiteral("participantRow"))) {
            if (shown(row, name, false)) return row;
        }
        return nullptr;
    }
    zelvo::JanusMediaRoom* janusRoom(DesktopProfile& profile)
    {
        return dynamic_cast<zelvo::JanusMediaRoom*>(video(profile).context().room.get());
    }
    static bool clickIn(QQuickItem* container, const QString& text)
    {
        QQuickItem* button = container ? shown(container, text, true) : nullptr;
        return button && QMetaObject::invokeMethod(button, "clicked");
    }
};

} // namespace

TEST_F(CallWindowStoryTest, BobsCallWindowRingsAndAliceCallsCarolInFromTheParticipantsThenExcludesHer)
{
    QtWarnings warnings;
    startCarol(a, *alices);
    // Bob's « Appel » window rings above the others, nothing of it over his workspace.
    ASSERT_TRUE(until([&] {
        const QQuickItem* button = clickable(&alices->window(), QStringLiteral("Appel audio"));
        return button && button->isEnabled();
    }));
    ASSERT_TRUE(click(&alices->window(), QStringLiteral("Appel audio")));
    QQuickWindow* ringing = callWindowOf(*bobs);
    ASSERT_TRUE(ringing);
    ASSERT_TRUE(until([&] { return video(*bobs).sounds().ringing() && ringing->isVisible(); }));
    EXPECT_EQ(ringing->title(), QStringLiteral("Appel"));
    EXPECT_TRUE(ringing->flags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(shown(bobs->window().contentItem(), QStringLiteral("Appel entrant"), false))
        << "nothing of the call over the workspace";

    // Bob answers with his camera, Alice turns hers on: each hears and sees the other.
    ASSERT_TRUE(clickIn(ringing->contentItem(), QStringLiteral("Répondre avec caméra")));
    ASSERT_TRUE(until([&] {
        return video(*bobs).context().room && video(*alices).context().room && !video(*bobs).context().connecting;
    }));
    EXPECT_TRUE(until([&] { return !ringing->isVisible(); })) << "answered, the call floats out of his workspace";
    ASSERT_TRUE(showRoom(*alices) && showRoom(*bobs)) << "« Afficher l’appel » brings the rooms in";
    ASSERT_TRUE(until([&] { return clickable(&alices->window(), QStringLiteral("Activer la caméra")) != nullptr; }));
    ASSERT_TRUE(click(&alices->window(), QStringLiteral("Activer la caméra")));
    ASSERT_TRUE(until([&] { return video(*alices).capture().cameraEnabled(); }));
    expectAliceAndBobHearAndSeeEachOther();

    // Alice's microphone off silences her at Bob's; her camera off stops her pictures there.
    ASSERT_TRUE(click(&alices->window(), QStringLiteral("Couper le micro")));
    EXPECT_TRUE(processEventsUntil([&] { return lacksTone(received(*bobs, a), 440); }, 15s))
        << "Alice is silent at Bob's";
    ASSERT_TRUE(click(&alices->window(), QStringLiteral("Couper la caméra")));
    EXPECT_TRUE(stopsWhile([&] { return pictures(*bobs, a); }, received(*bobs, a)))
        << "no picture of Alice's reaches Bob while her camera is off";

    // From « Gérer les participants » Alice calls Carol in; Carol answers and Bob hears her.
    ASSERT_TRUE(click(&alices->window(), QStringLiteral("Gérer les participants")));
    const auto carolsInvitation = [&]() -> QQuickItem* {
        for (QQuickItem* row : drawnNamed(alices->window(), QStringLiteral("invitableContactRow"))) {
            if (shown(row, QStringLiteral("Carol"), false)) return row;
        }
        return nullptr;
    };
    ASSERT_TRUE(until([&] { return carolsInvitation() != nullptr; }));
    ASSERT_TRUE(clickIn(carolsInvitation(), QStringLiteral("Appeler Carol")));
    ASSERT_TRUE(until([&] { return video(*carols).sounds().ringing(); }))
        << video(*alices).context().error.value_or("").toStdString();
    QQuickWindow* carolsRinging = callWindowOf(*carols);
    ASSERT_TRUE(carolsRinging && carolsRinging->isVisible());
    ASSERT_TRUE(clickIn(carolsRinging->contentItem(), QStringLiteral("Répondre sans caméra")));
    ASSERT_TRUE(until([&] { return video(*carols).context().room && !video(*carols).context().connecting; }));
    // A guest's place in the room is the one the relay minted for her.
    const std::optional<QString> carol = video(*carols).context().room->localParticipant().identity;
    ASSERT_TRUE(carol);
    const auto carolAtBobs = [&] { return janusRoom(*bobs) ? janusRoom(*bobs)->receivedFrom(*carol) : nullptr; };
    EXPECT_TRUE(processEventsUntil([&] { return carriesTone(carolAtBobs(), 880, 440); }, 15s)) << "Bob hears Carol";

    // Alice excludes her: Carol leaves, and nothing of hers reaches Bob any more.
    ASSERT_TRUE(until([&] { return participantRow(*alices, QStringLiteral("Carol")) != nullptr; }));
    const std::shared_ptr<zelvo::ReceivedMedia> carolsMedia = carolAtBobs();
    ASSERT_TRUE(carolsMedia);
    ASSERT_TRUE(clickIn(participantRow(*alices, QStringLiteral("Carol")), QStringLiteral("Exclure Carol")));
    ASSERT_TRUE(until([&] { return shown(&alices->window(), QStringLiteral("Exclure Carol ?")) != nullptr; }));
    ASSERT_TRUE(
        clickIn(drawnOne(alices->window(), QStringLiteral("exclusionConfirmation")), QStringLiteral("Exclure")));
    ASSERT_TRUE(until([&] { return !video(*carols).context().activeCallID(); })) << "excluded, Carol leaves the call";
    EXPECT_TRUE(stopsWhile([&] { return carolsMedia->audioFrames->passed.load(); }, received(*bobs, a)))
        << "Carol's sound stops at Bob's while Alice's goes on";
    EXPECT_TRUE(video(*alices).context().room && video(*bobs).context().room) << "Alice and Bob's call goes on";

    ASSERT_TRUE(click(&alices->window(), QStringLiteral("Raccrocher")));
    EXPECT_TRUE(eventually([&] { return !video(*bobs).context().activeCallID(); }));
    EXPECT_TRUE(warnings.empty()) << warnings.text();
}

TEST_F(CallWindowStoryTest, CarolJoinsHerGroupsCallWithHerCameraFromItsInvitationWindow)
{
    QtWarnings warnings;
    const std::optional<zelvo::VerifiedGroup> group = startCarolsGroup();
    ASSERT_TRUE(group);
    // Alice calls with her camera: the ring offers to join with one.
    runTask(video(*alices).groups().startGroupCall(*group, GroupClient(a.configuration(relay.address()), clock), 0, 0,
                                                   a.identity, true, std::nullopt));
    ASSERT_TRUE(until([&] { return video(*alices).context().room != nullptr; }))
        << video(*alices).context().error.value_or("").toStdString();
    const QString withoutCamera = QStringLiteral("Rejoindre sans caméra");
    ASSERT_TRUE(until([&] { return clickable(&bobs->window(), withoutCamera) != nullptr; }));
    ASSERT_TRUE(click(&bobs->window(), withoutCamera));
    ASSERT_TRUE(until([&] { return video(*bobs).context().room != nullptr; }));

    // Carol's ring comes in its own « Appel de groupe » window; she joins with her camera.
    QQuickWindow* invitation = callWindowOf(*carols);
    ASSERT_TRUE(invitation);
    ASSERT_TRUE(until([&] { return invitation->isVisible(); }));
    EXPECT_EQ(invitation->title(), QStringLiteral("Appel de groupe"));
    EXPECT_TRUE(shown(invitation->contentItem(), QStringLiteral("La Cordée"), false));
    ASSERT_TRUE(clickIn(invitation->contentItem(), QStringLiteral("Rejoindre avec caméra")));
    ASSERT_TRUE(until([&] { return video(*carols).context().room && video(*carols).capture().cameraEnabled(); }));
    EXPECT_TRUE(until([&] { return !invitation->isVisible() || callWindowOf(*carols)->title() != "Appel de groupe"; }))
        << "the invitation goes once she has joined";

    EXPECT_TRUE(picturesFlow(*alices, c)) << "Alice decodes Carol's pictures";
    EXPECT_TRUE(picturesFlow(*bobs, c)) << "Bob decodes Carol's pictures";

    for (DesktopProfile* member : {carols.get(), bobs.get(), alices.get()}) {
        ASSERT_TRUE(showRoom(*member));
        ASSERT_TRUE(eventually([&] { return click(&member->window(), QStringLiteral("Raccrocher")); }));
    }
    EXPECT_TRUE(eventually([&] { return !video(*alices).context().activeCallID(); }));
    EXPECT_TRUE(warnings.empty()) << warnings.text();
}
