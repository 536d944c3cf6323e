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
#include "support/ToneMeasure.h"

#include <QDataStream>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

using namespace parlume::testing;
using namespace parlume::testing::endtoend;

namespace {

constexpr int rate = 48000;

// A mono 16-bit WAV of `seconds` of beeps at `hertz`: 200 ms of tone, 100 ms of silence, as a
// voice comes and goes (a tone that never stops is what noise suppression is made to remove).
QByteArray beeps(double hertz, int seconds)
{
    QByteArray samples;
    QDataStream out(&samples, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    for (int i = 0; i < rate * seconds; ++i) {
        const bool on = (i % (rate * 3 / 10)) < rate / 5;
        const double value = on ? 0.5 * std::sin(2 * std::numbers::pi * hertz * i / rate) : 0.0;
        out << qint16(value * 32767);
    }
    QByteArray wav;
    QDataStream header(&wav, QIODevice::WriteOnly);
    header.setByteOrder(QDataStream::LittleEndian);
    header.writeRawData("RIFF", 4);
    header << quint32(36 + samples.size());
    header.writeRawData("WAVEfmt ", 8);
    header << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(rate * 2) << quint16(2)
           << quint16(16);
    header.writeRawData("data", 4);
    header << quint32(samples.size());
    return wav + samples;
}

bool pactl(const QStringList& arguments)
{
    QProcess command;
    command.start(QStringLiteral("pactl"), arguments);
    return command.waitForFinished(10'000) && command.exitCode() == 0;
}

// What a device of the sound server plays, read at its monitor as mono float samples.
class Monitor {
public:
    explicit Monitor(const QString& sink)
    {
        process_.start(QStringLiteral("parec"), {QStringLiteral("--device=") + sink + QStringLiteral(".monitor"),
                                                 QStringLiteral("--raw"), QStringLiteral("--format=float32le"),
                                                 QStringLiteral("--rate=48000"), QStringLiteral("--channels=1")});
    }
    ~Monitor()
    {
        process_.kill();
        process_.waitForFinished();
    }
    // Whether the newest half second heard carries `hertz`, far above `other`.
    bool carries(double hertz, double other)
    {
        heard_ += process_.readAllStandardOutput();
        constexpr qsizetype half = rate / 2 * qsizetype(sizeof(float));
        // Whole samples only: a read may end inside one.
        const qsizetype whole = heard_.size() - heard_.size() % qsizetype(sizeof(float));
        if (whole < half) return false;
        heard_.remove(0, whole - half);
        std::vector<float> samples(rate / 2);
        std::memcpy(samples.data(), heard_.constData(), std::size_t(half));
        const double wanted = powerAt(samples, hertz, rate);
        return wanted > 1e-6 && wanted > 20 * powerAt(samples, other, rate);
    }

private:
    QProcess process_;
    QByteArray heard_;
};

using DesktopSoundCallTest = TwoProfiles;

TEST_F(DesktopSoundCallTest, TwoProfilesHearEachOtherThroughTheDefaultMicrophoneAndSpeakers)
{
    PrivateSoundServer sound;
    ASSERT_TRUE(sound.start(false));
    for (const char* device : {"alice_mic", "alice_speaker", "bob_mic", "bob_speaker"})
        ASSERT_TRUE(pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                           QStringLiteral("sink_name=") + QString::fromLatin1(device)}));
    QTemporaryDir tones;
    const auto play = [&](const QString& microphone, double hertz) {
        const QString path = tones.filePath(microphone + QStringLiteral(".wav"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(beeps(hertz, 90)) > 0);
        file.close();
        auto player = std::make_unique<QProcess>();
        player->start(QStringLiteral("paplay"), {QStringLiteral("--device=") + microphone, path});
        return player;
    };
    const auto alicesVoice = play(QStringLiteral("alice_mic"), 440);
    const auto bobsVoice = play(QStringLiteral("bob_mic"), 660);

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
