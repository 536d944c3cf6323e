// A second call during a call, between three profiles of the application, as processes, on the
// relay program and a real media server (ZELVO_MEDIA_SERVER), each sending its own test tone.
// Alice and Bob are in a call; Carol calls Alice, whose call shows the waiting card. Alice puts
// Bob on hold and answers: she is in Carol's room while Bob keeps his own, and the bar says who
// waits on hold. Carol hangs up and Alice is back in Bob's room by herself. Carol calls again:
// this time Alice hangs up on Bob and answers, which ends the call with Bob. While she talks with
// Carol, Alice captures Carol's camera: the picture arrives in their conversation.
// Then the same hold by ear, on a sound server of the story's own with a microphone and speakers
// for each person, a tone in beeps into each microphone: Alice hears Carol once she holds Bob and
// Carol hears her; Carol hangs up and Alice hears Bob again without touching anything.

#include "ZelvoChat/EndToEnd/TwoProfiles.h"
#include "support/MediaServerProbe.h"
#include "support/PrivateSoundServer.h"
#include "support/ScopedEnvironment.h"
#include "support/SoundServerTones.h"

#include <algorithm>

using namespace parlume::testing;
using namespace parlume::testing::endtoend;

namespace {

std::vector<int> sortedRooms(const parlume::relay::MediaServerAccess& server)
{
    std::vector<int> rooms = mediaServerRoomParticipants(server);
    std::sort(rooms.begin(), rooms.end());
    return rooms;
}

class SecondCallTest : public TwoProfiles {
protected:
    // Alice and Bob friends, Carol a friend of Alice's, each enrolled as "<name>_<suffix>".
    void enrolThree(Application& alice, Application& bob, Application& carol, const QString& suffix)
    {
        startBoth(alice, QStringLiteral("alice_") + suffix, bob, QStringLiteral("bob_") + suffix);
        if (HasFatalFailure()) return;
        start(carol, QStringLiteral("carol_") + suffix);
        if (HasFatalFailure()) return;
        befriend(alice, bob, QStringLiteral("bob_") + suffix);
        if (HasFatalFailure()) return;
        befriend(carol, alice, QStringLiteral("alice_") + suffix);
    }
    // Alice calls Bob from their conversation and he answers without his camera.
    void aliceCallsBob(Application& alice, Application& bob, const QString& bobName)
    {
        alice.click({.name = QStringLiteral("conversationRow"), .showing = bobName});
        ASSERT_TRUE(alice.until([&] { return alice.get("directPane", "open").toBool(); }));
        ring(alice, bob);
        if (HasFatalFailure()) return;
        bob.click({.name = {}, .showing = QStringLiteral("Répondre sans caméra"), .window = QStringLiteral("call")});
        ASSERT_TRUE(alice.until([&] { return alice.get(call, "showsRoom").toBool(); }))
            << alice.get(call, "errorText").toString().toStdString();
        ASSERT_TRUE(alice.showRoom());
        ASSERT_TRUE(bob.until([&] { return bob.get(call, "showsRoom").toBool(); }));
        ASSERT_TRUE(bob.showRoom());
    }
    // Carol calls Alice from their conversation: Alice's call shows the card of the waiting call.
    void carolCalls(Application& carol, Application& alice, const QString& aliceName)
    {
        carol.click({.name = QStringLiteral("conversationRow"), .showing = aliceName});
        ASSERT_TRUE(carol.until([&] { return carol.get("directPane", "open").toBool(); }));
        const Application::Item audio{QStringLiteral("audioCallButton")};
        ASSERT_TRUE(carol.until([&] { return carol.read(audio, "enabled").toBool(); }));
        carol.click(audio);
        ASSERT_TRUE(alice.until([&] { return alice.get(card, "shown").toBool(); })) << "no waiting card";
    }

    const QString call = QStringLiteral("workspace.layout.call");
    const QString card = call + QStringLiteral(".waitingChoices");
    const QString bar = call + QStringLiteral(".waitingBar");
};

TEST_F(SecondCallTest, AliceHoldsBobToAnswerCarolTakesBobBackThenHangsUpOnHimForCarol)
{
    const auto server = configuredMediaServer();
    ScopedEnvironment media("ZELVOCHAT_TEST_MEDIA", QByteArray("tone:440"));
    Application alice(QStringLiteral("alicesecond"), address(), folder.path());
    media.set(QByteArray("tone:660"));
    Application bob(QStringLiteral("bobsecond"), address(), folder.path());
    media.set(QByteArray("tone:880"));
    Application carol(QStringLiteral("carolsecond"), address(), folder.path());
    enrolThree(alice, bob, carol, QStringLiteral("second"));
    if (HasFatalFailure()) return;
    aliceCallsBob(alice, bob, QStringLiteral("bob_second"));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(alice.until([&] { return sortedRooms(server) == std::vector<int>{2}; }));

    // Carol calls: Alice's call shows the card of the waiting call.
    const auto carolCallsAlice = [&] {
        carolCalls(carol, alice, QStringLiteral("alice_second"));
        if (HasFatalFailure()) return;
        EXPECT_EQ(alice.get(card, "title").toString(), QStringLiteral("carol_second"));
        EXPECT_EQ(alice.get(card, "subtitle").toString(), QStringLiteral("Appel audio entrant"));
    };
    carolCallsAlice();
    if (HasFatalFailure()) return;

    alice.click({.name = {}, .showing = QStringLiteral("Attente et répondre")});
    ASSERT_TRUE(carol.until([&] { return carol.get(call, "showsRoom").toBool(); }))
        << carol.get(call, "errorText").toString().toStdString();
    ASSERT_TRUE(carol.showRoom());
    ASSERT_TRUE(alice.until([&] { return alice.get(bar, "heldCallText").toString() == u"En attente · bob_second"; }))
        << alice.get(bar, "feedback").toString().toStdString();
    EXPECT_TRUE(alice.until([&] {
        return sortedRooms(server) == std::vector<int>{1, 2};
    })) << "Bob alone in his room, Alice with Carol in hers";
    EXPECT_TRUE(bob.get(call, "showsRoom").toBool()) << "Bob keeps his place";
    EXPECT_FALSE(alice.get(card, "shown").toBool());

    // Carol turns her camera on; Alice captures it: the picture arrives in their conversation,
    // the call's own, as Bob's on Alice's screen is not in this call.
    carol.click({.name = {}, .showing = QStringLiteral("Activer la caméra")});
    ASSERT_TRUE(alice.until([&] { return alice.list(call, "remoteVideos").size() == 1; })) << "Alice sees Carol";
    alice.click({QStringLiteral("callCaptureButton")});
    const Application::Item preview{QStringLiteral("attachmentPreview")};
    EXPECT_TRUE(carol.until([&] { return carol.read(preview, "status").toString() == QLatin1String("Ready"); }))
        << "no capture in Carol's transcript: " << carol.texts({QStringLiteral("transcript")}).join('|').toStdString()
        << " error " << alice.get(call, "errorText").toString().toStdString();

    // Carol hangs up: Alice is back with Bob.
    carol.click({.name = {}, .showing = QStringLiteral("Raccrocher")});
    ASSERT_TRUE(alice.until([&] { return alice.get(bar, "heldCallText").toString().isEmpty(); }));
    ASSERT_TRUE(alice.until([&] { return alice.get(call, "showsRoom").toBool(); }))
        << alice.get(call, "errorText").toString().toStdString();
    ASSERT_TRUE(alice.showRoom());
    EXPECT_TRUE(alice.until([&] { return sortedRooms(server) == std::vector<int>{2}; })) << "Alice back in Bob's room";
    EXPECT_TRUE(bob.get(call, "showsRoom").toBool());

    // Carol again: Alice hangs up on Bob and answers her.
    carolCallsAlice();
    if (HasFatalFailure()) return;
    alice.click({.name = {}, .showing = QStringLiteral("Quitter et répondre")});
    EXPECT_TRUE(bob.until([&] { return !bob.get(call, "shown").toBool(); })) << "the call with Bob ended";
    ASSERT_TRUE(carol.until([&] { return carol.get(call, "showsRoom").toBool(); }));
    ASSERT_TRUE(carol.showRoom());
    EXPECT_TRUE(alice.until([&] { return sortedRooms(server) == std::vector<int>{2}; }));
    EXPECT_TRUE(alice.get(bar, "heldCallText").toString().isEmpty()) << "nothing is held";

    ASSERT_TRUE(alice.showRoom());
    alice.click({.name = {}, .showing = QStringLiteral("Raccrocher")});
    EXPECT_TRUE(carol.until([&] { return !carol.get(call, "shown").toBool(); }));
    EXPECT_TRUE(alice.running() && bob.running() && carol.running());
}

TEST_F(SecondCallTest, AliceHearsCarolWhileBobIsHeldAndBobAgainOnceCarolHangsUp)
{
    const auto server = configuredMediaServer();
    PrivateSoundServer sound;
    ASSERT_TRUE(sound.start(false));
    for (const char* person : {"alice", "bob", "carol"}) {
        for (const char* device : {"_mic", "_speaker"})
            ASSERT_TRUE(pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                               QStringLiteral("sink_name=") + QLatin1String(person) + QLatin1String(device)}));
    }
    TonePlayers tones;
    ASSERT_TRUE(tones.play(QStringLiteral("alice_mic"), 440, 300));
    ASSERT_TRUE(tones.play(QStringLiteral("bob_mic"), 660, 300));
    ASSERT_TRUE(tones.play(QStringLiteral("carol_mic"), 880, 300));

    // Each person's desktop defaults: their own microphone and speakers.
    ScopedEnvironment media("ZELVOCHAT_TEST_MEDIA", QByteArray("devices"));
    std::vector<std::unique_ptr<Application>> people;
    for (const char* person : {"alice", "bob", "carol"}) {
        const QByteArray name(person);
        ScopedEnvironment microphone("PULSE_SOURCE", name + "_mic.monitor");
        ScopedEnvironment speakers("PULSE_SINK", name + "_speaker");
        people.push_back(std::make_unique<Application>(QString::fromLatin1(name + "held"), address(), folder.path()));
    }
    Application& alice = *people[0];
    Application& bob = *people[1];
    Application& carol = *people[2];
    enrolThree(alice, bob, carol, QStringLiteral("held"));
    if (HasFatalFailure()) return;
    Monitor aliceHears(QStringLiteral("alice_speaker"));
    Monitor bobHears(QStringLiteral("bob_speaker"));
    Monitor carolHears(QStringLiteral("carol_speaker"));
    const auto hears = [](Monitor& monitor, double hertz, double other) {
        return processEventsUntil([&] { return monitor.carries(hertz, other); }, std::chrono::seconds(30));
    };

    aliceCallsBob(alice, bob, QStringLiteral("bob_held"));
    if (HasFatalFailure()) return;
    EXPECT_TRUE(hears(aliceHears, 660, 880)) << "Alice hears Bob";
    EXPECT_TRUE(hears(bobHears, 440, 880)) << "Bob hears Alice";

    carolCalls(carol, alice, QStringLiteral("alice_held"));
    if (HasFatalFailure()) return;
    alice.click({.name = {}, .showing = QStringLiteral("Attente et répondre")});
    ASSERT_TRUE(carol.until([&] { return carol.get(call, "showsRoom").toBool(); }))
        << carol.get(call, "errorText").toString().toStdString();
    ASSERT_TRUE(carol.showRoom());
    ASSERT_TRUE(alice.until([&] { return alice.get(bar, "heldCallText").toString() == u"En attente · bob_held"; }));
    EXPECT_TRUE(hears(aliceHears, 880, 660)) << "Alice hears Carol, not Bob";
    EXPECT_TRUE(hears(carolHears, 440, 660)) << "Carol hears Alice";
    EXPECT_TRUE(bob.get(call, "showsRoom").toBool()) << "Bob keeps his place";

    // Carol hangs up: Alice is back with Bob and hears him, with nothing to press.
    carol.click({.name = {}, .showing = QStringLiteral("Raccrocher")});
    ASSERT_TRUE(alice.until([&] { return alice.get(bar, "heldCallText").toString().isEmpty(); }));
    ASSERT_TRUE(alice.until([&] { return alice.get(call, "showsRoom").toBool(); }))
        << alice.get(call, "errorText").toString().toStdString();
    ASSERT_TRUE(alice.showRoom());
    EXPECT_TRUE(alice.until([&] { return sortedRooms(server) == std::vector<int>{2}; })) << "Alice back in Bob's room";
    EXPECT_TRUE(hears(aliceHears, 660, 880)) << "Alice hears Bob again";
    EXPECT_TRUE(hears(bobHears, 440, 880)) << "and Bob, who stayed, hears her again";

    alice.click({.name = {}, .showing = QStringLiteral("Raccrocher")});
    EXPECT_TRUE(bob.until([&] { return !bob.get(call, "shown").toBool(); }));
    EXPECT_TRUE(alice.running() && bob.running() && carol.running());
}

} // namespace
