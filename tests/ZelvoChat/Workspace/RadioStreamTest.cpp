// The radio through the platform's player (Qt Multimedia on GStreamer) and a sound server of the
// test's own: the generated live stream of the run command's --radio-demo connects, then plays, and
// its 440 Hz tone reaches the null output's monitor; when its server goes, the card says the
// stream is unavailable.

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Workspace/RadioPlayback.h"
#include "support/PrivateSoundServer.h"
#include "support/RadioDemoStream.h"
#include "support/TaskRunner.h"

namespace {

using parlume::testing::processEventsUntil;
using zelvo::RadioPlayback;
using namespace std::chrono_literals;

TEST(RadioStreamTest, TheDemoStreamPlaysAndItsEndIsSaid)
{
    parlume::testing::PrivateSoundServer sound;
    ASSERT_TRUE(sound.start(false));
    parlume::testing::RadioDemoStream demo;
    ASSERT_TRUE(demo.start());

    QTemporaryDir folder;
    parlume::SettingsStore settings(folder.filePath(QStringLiteral("settings.json")));
    settings.setValue(RadioPlayback::urlKey, demo.address());
    RadioPlayback radio(settings, parlume::ContinuousClock::system());
    radio.start();
    EXPECT_EQ(radio.statusText(), RadioPlayback::connectingText);
    ASSERT_TRUE(processEventsUntil([&] { return radio.playing() || !radio.running(); }, 15s)) << "never played";
    ASSERT_TRUE(radio.playing()) << radio.error().toStdString();
    EXPECT_EQ(radio.buttonText(), RadioPlayback::stopText);

    // Half a second of what the null output plays, as 16-bit mono at 8 kHz: a 440 Hz tone
    // crosses zero about 440 times in it.
    QProcess monitor;
    monitor.start(QStringLiteral("parec"),
                  {QStringLiteral("--device=null.monitor"), QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                   QStringLiteral("--rate=8000"), QStringLiteral("--channels=1")});
    ASSERT_TRUE(monitor.waitForStarted());
    QByteArray heard;
    int crossings = 0;
    ASSERT_TRUE(processEventsUntil(
        [&] {
            heard += monitor.readAllStandardOutput();
            // The first second may be the stream's start: the last half second is counted.
            if (heard.size() < 8000 * 2 * 3 / 2) return false;
            const QByteArray tail = heard.right(8000);
            const auto* samples = reinterpret_cast<const qint16*>(tail.constData());
            crossings = 0;
            for (qsizetype i = 1; i < tail.size() / 2; ++i)
                if ((samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
            return crossings > 0 || heard.size() > 8000 * 2 * 10;
        },
        15s));
    monitor.kill();
    monitor.waitForFinished();
    EXPECT_NEAR(crossings, 440, 40) << "zero crossings in half a second";

    demo.stop();
    ASSERT_TRUE(processEventsUntil([&] { return !radio.running(); }, 30s));
    EXPECT_EQ(radio.statusText(), RadioPlayback::failureText);
    EXPECT_EQ(radio.buttonText(), RadioPlayback::listenText);
}

} // namespace
