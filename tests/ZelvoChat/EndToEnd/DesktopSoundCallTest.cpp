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

class DesktopSoundCallTest : public TwoProfiles {
protected:
    // Alice calls Bob, who answers without his camera; each hears the other from then on. Each
    // story's profiles have names of their own (`story`): the shard's home folder keeps them.
    void startCall(const QString& story)
    {
        ASSERT_TRUE(sound.start(false));
        for (const char* device : {"alice_mic", "alice_speaker", "bob_mic", "bob_speaker"})
            ASSERT_TRUE(pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                               QStringLiteral("sink_name=") + QString::fromLatin1(device)}));
        ASSERT_TRUE(tones.play(QStringLiteral("alice_mic"), 440, 120));
        ASSERT_TRUE(tones.play(QStringLiteral("bob_mic"), 660, 120));

        // Each person's desktop defaults: their own microphone and speakers.
        ScopedEnvironment media("ZELVOCHAT_TEST_MEDIA", QByteArray("devices"));
        ScopedEnvironment microphone("PULSE_SOURCE", QByteArray("alice_mic.monitor"));
        ScopedEnvironment speakers("PULSE_SINK", QByteArray("alice_speaker"));
        alice = std::make_unique<Application>(QStringLiteral("alice") + story, address(), folder.path());
        microphone.set(QByteArray("bob_mic.monitor"));
        speakers.set(QByteArray("bob_speaker"));
        bob = std::make_unique<Application>(QStringLiteral("bob") + story, address(), folder.path());
        bobName = QStringLiteral("bob_") + story;
        startBoth(*alice, QStringLiteral("alice_") + story, *bob, bobName);
        if (HasFatalFailure()) return;
        befriend(*alice, *bob, bobName);
        if (HasFatalFailure()) return;

        alice->click({.name = QStringLiteral("conversationRow"), .showing = bobName});
        ASSERT_TRUE(alice->until([&] { return alice->get("directPane", "open").toBool(); }));
        ring(*alice, *bob);
        if (HasFatalFailure()) return;
        bob->click({.name = {}, .showing = QStringLiteral("Répondre sans caméra"), .window = QStringLiteral("call")});
        ASSERT_TRUE(alice->until([&] { return alice->get(call, "showsRoom").toBool(); }))
            << alice->get(call, "errorText").toString().toStdString();
        ASSERT_TRUE(alice->showRoom());
        ASSERT_TRUE(bob->until([&] { return bob->get(call, "showsRoom").toBool(); }))
            << bob->get(call, "errorText").toString().toStdString();
        ASSERT_TRUE(bob->showRoom());
        aliceHears = std::make_unique<Monitor>(QStringLiteral("alice_speaker"));
        bobHears = std::make_unique<Monitor>(QStringLiteral("bob_speaker"));
    }

    void hangUp()
    {
        alice->click({.name = {}, .showing = QStringLiteral("Raccrocher")});
        EXPECT_TRUE(bob->until([&] { return !bob->get(call, "shown").toBool(); })) << "Bob is still in the call";
        EXPECT_TRUE(alice->running() && bob->running());
    }

    const QString call = QStringLiteral("workspace.layout.call");
    QString bobName;
    PrivateSoundServer sound;
    TonePlayers tones;
    std::unique_ptr<Application> alice;
    std::unique_ptr<Application> bob;
    std::unique_ptr<Monitor> aliceHears;
    std::unique_ptr<Monitor> bobHears;
};

TEST_F(DesktopSoundCallTest, TwoProfilesHearEachOtherThroughTheDefaultMicrophoneAndSpeakers)
{
    startCall(QStringLiteral("sound"));
    if (HasFatalFailure()) return;
    EXPECT_TRUE(processEventsUntil([&] { return bobHears->carries(440, 660); }, std::chrono::seconds(20)))
        << "Bob's speakers play Alice's voice";
    EXPECT_TRUE(processEventsUntil([&] { return aliceHears->carries(660, 440); }, std::chrono::seconds(20)))
        << "Alice's speakers play Bob's voice";
    hangUp();
}

// Alice turns Bob down to 0 % in the participants panel: his voice stops at her speakers while
// hers still reaches him, and comes back once she sets him back to 100 %.
TEST_F(DesktopSoundCallTest, AliceTurnsBobDownToNothingAndBackToFullVolume)
{
    startCall(QStringLiteral("volume"));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(processEventsUntil([&] { return aliceHears->carries(660, 440); }, std::chrono::seconds(20)))
        << "Alice hears Bob before she touches his volume";

    alice->click({.name = QStringLiteral("callGuestsButton")});
    const Application::Item slider{.name = QStringLiteral("participantVolumeSlider")};
    const Application::Item reset{.name = QStringLiteral("participantVolumeReset")};
    const auto showsPercent = [&](const QString& percent) {
        return alice->until(
            [&] { return alice->read(reset, "text").toString() == percent + QStringLiteral("\u00a0%"); });
    };
    ASSERT_TRUE(showsPercent(QStringLiteral("100")));
    // A click on the slider's middle keeps 100 % and gives it the keyboard; each Left is 5 % less.
    alice->click(slider);
    for (int step = 0; step < 20; ++step)
        alice->press(slider, QStringLiteral("Left"));
    EXPECT_TRUE(showsPercent(QStringLiteral("0")));
    EXPECT_TRUE(processEventsUntil([&] { return aliceHears->silentAt(660); }, std::chrono::seconds(10)))
        << "Bob's voice stops at Alice's speakers";
    EXPECT_TRUE(processEventsUntil([&] { return bobHears->carries(440, 660); }, std::chrono::seconds(10)))
        << "Alice's own voice still reaches Bob";

    alice->click(reset);
    EXPECT_TRUE(showsPercent(QStringLiteral("100")));
    EXPECT_TRUE(processEventsUntil([&] { return aliceHears->carries(660, 440); }, std::chrono::seconds(10)))
        << "Bob is heard again at 100 %";
    hangUp();
}

} // namespace
