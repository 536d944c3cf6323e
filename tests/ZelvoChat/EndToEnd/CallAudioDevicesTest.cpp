// The call microphone chosen in the preferences reaches a running call, and a chosen microphone
// that goes gives way to the default one without leaving the call: two profiles of the
// application, as processes, on the relay program and a real media server, on a sound server of
// the test's own. Alice's default microphone hears 440 Hz beeps; a second one, hearing 880 Hz, is
// plugged in while her calls pane shows; Bob's speakers are measured at their monitor. She picks
// the new one and gives it a name of her own; unplugged, it is left and shown as disconnected,
// plugged in again, it is taken again under her name.

#include "ZelvoChat/EndToEnd/TwoProfiles.h"
#include "support/PrivateSoundServer.h"
#include "support/ScopedEnvironment.h"
#include "support/SoundServerTones.h"

using namespace parlume::testing;
using namespace parlume::testing::endtoend;

namespace {

using CallAudioDevicesTest = TwoProfiles;

// How long a sound may take to reach the other side: on a loaded machine a new capture and its
// path through the media server take many seconds.
constexpr std::chrono::seconds hearing{60};

TEST_F(CallAudioDevicesTest, AMicrophoneChosenMidCallIsHeardAndFollowedAsItIsUnpluggedAndPluggedIn)
{
    PrivateSoundServer sound;
    ASSERT_TRUE(sound.start(false));
    for (const char* device : {"low_feed", "high_feed", "bob_mic", "bob_speaker", "alice_speaker"})
        ASSERT_TRUE(pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                           QStringLiteral("sink_name=") + QString::fromLatin1(device)}));
    // Microphones of their own (not monitors), each hearing what plays into its feed.
    const auto microphone = [](const QString& name, const QString& feed, const QString& description) {
        return pactlOutput({QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                            QStringLiteral("source_name=") + name,
                            QStringLiteral("master=") + feed + QStringLiteral(".monitor"),
                            QStringLiteral("source_properties=device.description=") + description});
    };
    ASSERT_TRUE(microphone(QStringLiteral("alice_low"), QStringLiteral("low_feed"), QStringLiteral("MicroGrave")));
    constexpr double low = 440;
    constexpr double high = 880;

    TonePlayers tones;
    ASSERT_TRUE(tones.play(QStringLiteral("low_feed"), low, 120));
    ASSERT_TRUE(tones.play(QStringLiteral("high_feed"), high, 120));
    ASSERT_TRUE(tones.play(QStringLiteral("bob_mic"), 660, 120));

    ScopedEnvironment media("ZELVOCHAT_TEST_MEDIA", QByteArray("devices"));
    ScopedEnvironment source("PULSE_SOURCE", QByteArray("alice_low"));
    ScopedEnvironment speakers("PULSE_SINK", QByteArray("alice_speaker"));
    Application alice(QStringLiteral("alicedevices"), address(), folder.path());
    source.set(QByteArray("bob_mic.monitor"));
    speakers.set(QByteArray("bob_speaker"));
    Application bob(QStringLiteral("bobdevices"), address(), folder.path());
    startBoth(alice, QStringLiteral("alice_devices"), bob, QStringLiteral("bob_devices"));
    if (HasFatalFailure()) return;
    befriend(alice, bob, QStringLiteral("bob_devices"));
    if (HasFatalFailure()) return;
    const QString call = QStringLiteral("workspace.layout.call");

    alice.click({.name = QStringLiteral("conversationRow"), .showing = QStringLiteral("bob_devices")});
    ASSERT_TRUE(alice.until([&] { return alice.get("directPane", "open").toBool(); }));
    ring(alice, bob);
    if (HasFatalFailure()) return;
    bob.click({.name = {}, .showing = QStringLiteral("Répondre sans caméra"), .window = QStringLiteral("call")});
    ASSERT_TRUE(alice.until([&] { return alice.get(call, "showsRoom").toBool(); }))
        << alice.get(call, "errorText").toString().toStdString();
    ASSERT_TRUE(alice.showRoom());
    ASSERT_TRUE(bob.until([&] { return bob.get(call, "showsRoom").toBool(); }));
    ASSERT_TRUE(bob.showRoom());

    Monitor bobHears(QStringLiteral("bob_speaker"));
    EXPECT_TRUE(processEventsUntil([&] { return bobHears.carries(low, high); }, hearing))
        << "Bob hears Alice's default microphone";

    // Mid-call, her calls pane open, a microphone is plugged in: the pane lists it.
    alice.click({QStringLiteral("navigation-settings")});
    alice.click({QStringLiteral("preferencesCategory-5")});
    const Application::Item picker{QStringLiteral("callMicrophone")};
    ASSERT_TRUE(alice.until([&] { return alice.read(picker, "displayText").toString() == u"Par défaut"; }));
    std::optional<QString> plugged =
        microphone(QStringLiteral("alice_high"), QStringLiteral("high_feed"), QStringLiteral("MicroAigu"));
    ASSERT_TRUE(plugged);
    const QString devices = QStringLiteral("workspace.layout.preferences.callDevices");
    ASSERT_TRUE(alice.until([&] { return alice.list(devices, "microphoneTitles").contains(u"MicroAigu"); }))
        << alice.list(devices, "microphoneTitles").join(u", ").toStdString();

    // She picks it: Bob hears it.
    alice.click(picker);
    alice.click({.name = {}, .showing = QStringLiteral("MicroAigu")});
    ASSERT_TRUE(alice.until([&] { return alice.read(picker, "displayText").toString() == u"MicroAigu"; }));
    EXPECT_TRUE(processEventsUntil([&] { return bobHears.carries(high, low); }, hearing))
        << "Bob hears the microphone Alice chose";

    // « Renommer ce micro… »: her name for it shows in the picker.
    alice.click({QStringLiteral("renameMicrophone")});
    const Application::Item draft{QStringLiteral("callDeviceNameDraft")};
    alice.click(draft);
    // The system's name, all selected, typed over.
    alice.press(draft, QStringLiteral("Ctrl+A"));
    alice.act(draft, {{QStringLiteral("type"), QStringLiteral("Micro du salon")}});
    alice.click({QStringLiteral("callDeviceRenameSave")});
    EXPECT_TRUE(alice.until([&] { return alice.read(picker, "displayText").toString() == u"Micro du salon"; }))
        << alice.read(picker, "displayText").toString().toStdString();

    // It is unplugged: the call goes on with the default microphone, and the picker keeps the
    // choice as a disconnected device.
    ASSERT_TRUE(pactl({QStringLiteral("unload-module"), *plugged}));
    EXPECT_TRUE(processEventsUntil([&] { return bobHears.carries(low, high); }, hearing))
        << "Bob hears Alice's default microphone again";
    EXPECT_TRUE(alice.until([&] {
        return alice.read(picker, "displayText").toString() == u"Par défaut · périphérique déconnecté";
    })) << alice.read(picker, "displayText").toString().toStdString();
    EXPECT_TRUE(alice.get(call, "showsRoom").toBool());
    // Plugged in again, the chosen microphone is taken again: the choice and its name were kept.
    plugged = microphone(QStringLiteral("alice_high"), QStringLiteral("high_feed"), QStringLiteral("MicroAigu"));
    ASSERT_TRUE(plugged);
    EXPECT_TRUE(processEventsUntil([&] { return bobHears.carries(high, low); }, hearing))
        << "Bob hears the chosen microphone once it is back";
    EXPECT_TRUE(alice.until([&] { return alice.read(picker, "displayText").toString() == u"Micro du salon"; }));

    alice.click({QStringLiteral("preferencesBack")});
    alice.click({.name = {}, .showing = QStringLiteral("Raccrocher")});
    EXPECT_TRUE(bob.until([&] { return !bob.get(call, "shown").toBool(); }));
    EXPECT_TRUE(alice.running() && bob.running());
}

} // namespace
