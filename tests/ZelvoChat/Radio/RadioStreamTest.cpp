// The radio through the platform's player (Qt Multimedia on GStreamer) and a sound server of the
// test's own: the generated live stream of the run command's --radio-demo connects, then plays, and
// its 440 Hz tone reaches the null output's monitor; when its server goes, the card says the
// stream is unavailable.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ParlumeCore/Settings/SettingsStore.h"
#include "ZelvoChat/Radio/RadioPlayback.h"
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

    // The first second may be the stream's start: the half second after it is counted.
    const int crossings = parlume::testing::PrivateSoundServer::zeroCrossingsOfNullOutput(1);
    EXPECT_NEAR(crossings, 440, 40) << "zero crossings in half a second";

    demo.stop();
    ASSERT_TRUE(processEventsUntil([&] { return !radio.running(); }, 30s));
    EXPECT_EQ(radio.statusText(), RadioPlayback::failureText);
    EXPECT_EQ(radio.buttonText(), RadioPlayback::listenText);
}

} // namespace
