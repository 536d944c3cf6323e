// Two people on one desktop call each other and hear each other through the desktop's default
// microphone and speakers: two profiles of the application, as processes, on the relay program
// and a real media server (started around this program: ZELVO_MEDIA_SERVER), with the sound
// server's devices and no test source. The sound server is one of the test's own, with a null
// microphone and a null speaker for each person, chosen as that person's defaults; a tone in
// beeps plays into each microphone (440 Hz for Alice, 660 Hz for Bob), and what each speaker
// plays is measured at its monitor.

#include "ZelvoChat/EndToEnd/TwoProfiles.h"
#include "support/PrivateSoundServer.h"
#include "support/ScopedEnvironment.h"
#include "support/SoundServerTones.h"

using namespace parlume::testing;
using namespace parlume::testing::endtoend;

namespace {

using DesktopSoundCallTest = TwoProfiles;

TEST_F(DesktopSoundCallTest, TwoProfilesHearEachOtherThroughTheDefaultMicrophoneAndSpeakers)
{
    PrivateSoundServer sound;
    ASSERT_TRUE(sound.start(false));
    for (const char* device : {"alice_mic", "alice_speaker", "bob_mic", "bob_speaker"})
        ASSERT_TRUE(pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                           QStringLiteral("sink_name=") + QString::fromLatin1(device)}));
    TonePlayers tones;
    ASSERT_TRUE(tones.play(QStringLiteral("alice_mic"), 440, 90));
    ASSERT_TRUE(tones.play(QStringLiteral("bob_mic"), 660, 90));

    // Each person's desktop defaults: their own microphone and speakers.
    ScopedEnvironment media("ZELVOCHAT_TEST_MEDIA", QByteArray("devices"));
    ScopedEnvironment microphone("PULSE_SOURCE", QByteArray("alice_mic.monitor"));
    ScopedEnvironment speakers("PULSE_SINK", QByteArray("alice_speaker"));
    Application alice(QStringLiteral("alicesound"), address(), folder.path());
    microphone.set(QByteArray("bob_mic.monitor"));
    speakers.set(QByteArray("bob_speaker"));
    Application bob(QStringLiteral("bobsound"), address(), folder.path());
    startBoth(alice, QStringLiteral("alice_sound"), bob, QStringLiteral("bob_sound"));
    if (HasFatalFailure()) return;
    befriend(alice, bob, QStringLiteral("bob_sound"));
    if (HasFatalFailure()) return;
    const QString call = QStringLiteral("workspace.layout.call");

    alice.click({.name = QStringLiteral("conversationRow"), .showing = QStringLiteral("bob_sound")});
    ASSERT_TRUE(alice.until([&] { return alice.get("directPane", "open").toBool(); }));
    ring(alice, bob);
    if (HasFatalFailure()) return;
    bob.click({.name = {}, .showing = QStringLiteral("Répondre sans caméra")});
    ASSERT_TRUE(alice.until([&] { return alice.get(call, "showsRoom").toBool(); }))
        << alice.get(call, "errorText").toString().toStdString();
    ASSERT_TRUE(bob.until([&] { return bob.get(call, "showsRoom").toBool(); }))
        << bob.get(call, "errorText").toString().toStdString();

    Monitor bobHears(QStringLiteral("bob_speaker"));
    Monitor aliceHears(QStringLiteral("alice_speaker"));
    EXPECT_TRUE(processEventsUntil([&] { return bobHears.carries(440, 660); }, std::chrono::seconds(20)))
        << "Bob's speakers play Alice's voice";
    EXPECT_TRUE(processEventsUntil([&] { return aliceHears.carries(660, 440); }, std::chrono::seconds(20)))
        << "Alice's speakers play Bob's voice";

    alice.click({.name = {}, .showing = QStringLiteral("Raccrocher")});
    EXPECT_TRUE(bob.until([&] { return !bob.get(call, "shown").toBool(); })) << "Bob is still in the call";
    EXPECT_TRUE(alice.running() && bob.running());
}

} // namespace
