#include "ZelvoChat/Platform/linux/PulseSoundServer.h"

#include "ZelvoChat/Composer/VoiceRecorder.h"
#include "ZelvoChat/Platform/linux/GStreamerAudioCapture.h"
#include "ZelvoChat/Platform/linux/QtAudioClipPlayers.h"
#include "ZelvoChat/Voice/VoicePlayback.h"
#include "support/EncodedVoice.h"
#include "support/PrivateSoundServer.h"
#include "support/QtPrinters.h"
#include "support/TaskRunner.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using zelvo::SoundDeviceMissing;
using Missing = zelvo::SoundDeviceMissing::Missing;

// What a person meets on trying to record, then to play a voice message: the text of the error,
// or none when the sound starts.
struct Attempt {
    std::optional<QString> recording;
    std::optional<QString> playback;
};

Attempt attempt(zelvo::VoiceRecorder& recorder, zelvo::VoicePlayback& playback, const QByteArray& voice)
{
    Attempt result;
    QSignalSpy failures(&recorder, &zelvo::VoiceRecorder::failed);
    recorder.toggle();
    EXPECT_TRUE(parlume::testing::processEventsUntil([&] { return !failures.isEmpty() || recorder.recording(); },
                                                     std::chrono::seconds(20)));
    if (!failures.isEmpty()) result.recording = failures.last().at(0).toString();
    recorder.reset();
    parlume::testing::runTask(playback.play(
        [voice](parlume::CancellationToken) -> QCoro::Task<QByteArray> { co_return voice; }, [] { return 0.0; }));
    if (!playback.playing()) result.playback = playback.error();
    playback.pause();
    return result;
}

// The voice recorder and the player are made once, as the application makes them at its start; the
// sound server comes up later, gains a microphone, and goes: each attempt meets the server as it is
// now, and a failure names what is missing.
TEST(SoundServerTest, VoiceFollowsTheSoundServerComingAndGoing)
{
    parlume::testing::PrivateSoundServer server;
    zelvo::GStreamerAudioCapture capture;
    zelvo::QtAudioClipPlayers players;
    parlume::ManualClock clock;
    zelvo::VoiceRecorder recorder(capture, clock);
    zelvo::VoicePlayback playback(players, clock);
    const QByteArray voice = parlume::testing::silentVoiceFile(2);
    ASSERT_FALSE(voice.isEmpty());

    enum class Server {
        none,
        outputOnly,
        withMicrophone
    };
    struct Row {
        const char* name;
        Server server;
        zelvo::SoundDevices devices;
        std::optional<QString> recording;
        std::optional<QString> playback;
    };
    const Row rows[] = {
        {"no server at the start", Server::none, {}, SoundDeviceMissing::serverText, SoundDeviceMissing::serverText},
        {"the server came up",
         Server::outputOnly,
         {true, false, true},
         SoundDeviceMissing::microphoneText,
         std::nullopt},
        {"a microphone came", Server::withMicrophone, {true, true, true}, std::nullopt, std::nullopt},
        {"the server went away", Server::none, {}, SoundDeviceMissing::serverText, SoundDeviceMissing::serverText},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        server.stop();
        if (row.server != Server::none) ASSERT_TRUE(server.start(row.server == Server::withMicrophone));
        const zelvo::SoundDevices devices = zelvo::probePulseSoundServer();
        EXPECT_EQ(devices.server, row.devices.server);
        EXPECT_EQ(devices.microphone, row.devices.microphone);
        EXPECT_EQ(devices.output, row.devices.output);
        const Attempt met = attempt(recorder, playback, voice);
        EXPECT_EQ(met.recording, row.recording);
        EXPECT_EQ(met.playback, row.playback);
    }
}

} // namespace
