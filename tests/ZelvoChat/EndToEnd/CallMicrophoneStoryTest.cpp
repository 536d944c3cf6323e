// What becomes of Alice's microphone in the sight of Bob, two profiles of the application as
// processes on the relay program, a real media server and a sound server of the test's own: her
// microphone test before the call hears her beeps; a microphone the sound server suspends mid-call is restarted, then reported with « Relancer le
// micro » under it, and heard again once the server lets it go; another program recording from a
// microphone shows Alice busy in Bob's conversation with her, until it stops.

#include <QProcess>

#include "ZelvoChat/EndToEnd/TwoProfiles.h"
#include "support/PrivateSoundServer.h"
#include "support/ScopedEnvironment.h"
#include "support/SoundServerTones.h"

using namespace parlume::testing;
using namespace parlume::testing::endtoend;

namespace {

using CallMicrophoneStoryTest = TwoProfiles;

// How long a sound may take to reach the other side: on a loaded machine a new capture and its
// path through the media server take many seconds.
constexpr std::chrono::seconds hearing{60};

const QString stalledText =
    QStringLiteral("Le micro ne transmet plus de son. Tu peux le relancer sans quitter l’appel.");

TEST_F(CallMicrophoneStoryTest, AMicrophoneSuspendedMidCallIsRestartedThenReportedAndHeardAgainOnceLetGo)
{
    PrivateSoundServer sound;
    ASSERT_TRUE(sound.start(false));
    for (const char* device : {"alice_feed", "bob_mic", "bob_speaker", "alice_speaker"})
        ASSERT_TRUE(pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                           QStringLiteral("sink_name=") + QString::fromLatin1(device)}));
    // Alice's microphone of its own (not a monitor), hearing what plays into its feed.
    ASSERT_TRUE(pactlOutput({QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                             QStringLiteral("source_name=alice_mic"), QStringLiteral("master=alice_feed.monitor")}));
    // The server's first recording of a remapped source may get nothing until a second one
    // connects: the test's own keeps it flowing, so that Alice's call is heard from its start.
    QProcess listener;
    listener.setStandardOutputFile(QProcess::nullDevice());
    listener.start(QStringLiteral("parec"), {QStringLiteral("--device=alice_mic"), QStringLiteral("--raw")});
    ASSERT_TRUE(listener.waitForStarted());
    constexpr double voice = 440;
    TonePlayers tones;
    ASSERT_TRUE(tones.play(QStringLiteral("alice_feed"), voice, 180));
    ASSERT_TRUE(tones.play(QStringLiteral("bob_mic"), 660, 180));

    ScopedEnvironment media("ZELVOCHAT_TEST_MEDIA", QByteArray("devices"));
    ScopedEnvironment source("PULSE_SOURCE", QByteArray("alice_mic"));
    ScopedEnvironment speakers("PULSE_SINK", QByteArray("alice_speaker"));
    Application alice(QStringLiteral("alicesuspended"), address(), folder.path());
    source.set(QByteArray("bob_mic.monitor"));
    speakers.set(QByteArray("bob_speaker"));
    Application bob(QStringLiteral("bobsuspended"), address(), folder.path());
    startBoth(alice, QStringLiteral("alice_suspended"), bob, QStringLiteral("bob_suspended"));
    if (HasFatalFailure()) return;
    befriend(alice, bob, QStringLiteral("bob_suspended"));
    if (HasFatalFailure()) return;
    const QString call = QStringLiteral("workspace.layout.call");
    const QString ownMedia = QStringLiteral("workspace.layout.call.ownMedia");

    // Before the call, « Tester le micro » opens her microphone itself: its meter follows the beeps.
    alice.click({QStringLiteral("navigation-settings")});
    alice.click({QStringLiteral("preferencesCategory-5")});
    const Application::Item test{QStringLiteral("microphoneTestButton")};
    alice.click(test);
    const Application::Item level{QStringLiteral("microphoneTestLevel")};
    EXPECT_TRUE(alice.until([&] { return alice.read(level, "value").toDouble() > 0.05; }))
        << alice.read(level, "value").toDouble();
    alice.click(test);
    const Application::Item verdict{QStringLiteral("microphoneTestResult")};
    EXPECT_TRUE(alice.until([&] {
        return alice.read(verdict, "text").toString() == QStringLiteral("Signal détecté.");
    })) << alice.read(verdict, "text").toString().toStdString();
    alice.click({QStringLiteral("preferencesBack")});

    callAnswered(alice, bob, QStringLiteral("bob_suspended"));
    if (HasFatalFailure()) return;
    Monitor bobHears(QStringLiteral("bob_speaker"));
    ASSERT_TRUE(processEventsUntil([&] { return bobHears.carries(voice, 660); }, hearing)) << "Bob hears Alice";

    // The server suspends her microphone: the call restarts its capture, which brings nothing
    // back, and says so with the button that restarts it again.
    ASSERT_TRUE(pactl({QStringLiteral("suspend-source"), QStringLiteral("alice_mic"), QStringLiteral("1")}));
    EXPECT_TRUE(alice.until([&] { return alice.get(ownMedia, "microphoneIssue").toString() == stalledText; }))
        << alice.get(ownMedia, "microphoneIssue").toString().toStdString();
    const Application::Item restart{QStringLiteral("restartMicrophoneButton")};
    EXPECT_TRUE(alice.until([&] { return alice.read(restart, "visible").toBool(); }));
    EXPECT_EQ(alice.read(restart, "text").toString(), QStringLiteral("Relancer le micro"));
    // Still suspended, a restart cannot help: the text stays, the button can be pressed again.
    alice.click(restart);
    EXPECT_TRUE(alice.until([&] { return alice.read(restart, "enabled").toBool(); }));
    EXPECT_EQ(alice.get(ownMedia, "microphoneIssue").toString(), stalledText);
    EXPECT_TRUE(alice.get(call, "showsRoom").toBool()) << "the call goes on";

    // Let go, the microphone is heard again and the text goes.
    ASSERT_TRUE(pactl({QStringLiteral("suspend-source"), QStringLiteral("alice_mic"), QStringLiteral("0")}));
    alice.click(restart);
    EXPECT_TRUE(alice.until([&] { return alice.get(ownMedia, "microphoneIssue").toString().isEmpty(); }))
        << alice.get(ownMedia, "microphoneIssue").toString().toStdString();
    EXPECT_TRUE(processEventsUntil([&] { return bobHears.carries(voice, 660); }, hearing)) << "Bob hears Alice again";

    // Her « Raccrocher » is within reach: the call came after the preferences, whose corner the
    // call's shell leaves as it comes back to the middle.
    alice.click({.name = {}, .showing = QStringLiteral("Raccrocher")});
    EXPECT_TRUE(bob.until([&] { return !bob.get(call, "shown").toBool(); }));
    EXPECT_TRUE(alice.running() && bob.running());
    listener.kill();
    listener.waitForFinished();
}

TEST_F(CallMicrophoneStoryTest, AnotherProgramRecordingShowsAliceBusyToBobUntilItStops)
{
    PrivateSoundServer sound;
    ASSERT_TRUE(sound.start(true));
    Application alice(QStringLiteral("alicebusy"), address(), folder.path());
    Application bob(QStringLiteral("bobbusy"), address(), folder.path());
    startBoth(alice, QStringLiteral("alice_busy"), bob, QStringLiteral("bob_busy"));
    if (HasFatalFailure()) return;
    befriend(alice, bob, QStringLiteral("bob_busy"));
    if (HasFatalFailure()) return;

    // Bob's conversation with Alice: its header shows what her profile says of her.
    bob.click({.name = QStringLiteral("conversationRow"), .showing = QStringLiteral("alice_busy")});
    ASSERT_TRUE(bob.until([&] { return bob.get("directPane", "open").toBool(); }));
    const Application::Item status{QStringLiteral("presenceStatus")};
    const QString busyText = QStringLiteral("Micro utilisé dans une autre application");
    const auto shownBusy = [&] { return bob.shows(status, busyText); };
    EXPECT_FALSE(shownBusy());

    QProcess recorder;
    recorder.start(QStringLiteral("parecord"), {QStringLiteral("--raw"), QStringLiteral("/dev/null")});
    ASSERT_TRUE(recorder.waitForStarted());
    EXPECT_TRUE(bob.until(shownBusy)) << bob.texts(status).join(u'|').toStdString();
    recorder.kill();
    recorder.waitForFinished();
    EXPECT_TRUE(bob.until([&] { return !shownBusy(); })) << bob.texts(status).join(u'|').toStdString();
    EXPECT_TRUE(alice.running() && bob.running());
}

} // namespace
