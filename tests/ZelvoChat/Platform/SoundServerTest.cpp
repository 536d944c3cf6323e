#include "ZelvoChat/Platform/linux/PulseSoundServer.h"

#include "ZelvoChat/Composer/VoiceRecorder.h"
#include "ZelvoChat/Platform/CallSoundOutput.h"
#include "ZelvoChat/Platform/linux/GStreamerAudioCapture.h"
#include "ZelvoChat/Platform/linux/QtAudioClipPlayers.h"
#include "ZelvoChat/Platform/linux/WaveSound.h"
#include "ZelvoChat/Voice/VoicePlayback.h"
#include "support/EncodedVoice.h"
#include "support/PrivateSoundServer.h"
#include "support/QtPrinters.h"
#include "support/TaskRunner.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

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

// Destroying Qt's output to the sound server runs the event loop. What runs then may end the very
// playback that is stopping (a call torn down by a relay answer drops its ringtone), or start the
// next sound in the handle being cleared: neither may be touched by the stop that was under way.
TEST(SoundServerTest, WhatRunsWhileAnOutputClosesMayEndItOrStartTheNextSound)
{
    parlume::testing::PrivateSoundServer server;
    ASSERT_TRUE(server.start(false));
    QAudioFormat format;
    format.setSampleFormat(QAudioFormat::Int16);
    format.setChannelCount(1);
    format.setSampleRate(48'000);
    const zelvo::WaveSound silence{{}, format, QByteArray(48'000 * 2, 0)};

    auto playback = std::make_unique<zelvo::WavePlayback>(silence, true);
    ASSERT_TRUE(playback->start());
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { playback.reset(); }, Qt::QueuedConnection);
    playback->stop();
    EXPECT_FALSE(playback) << "the event loop no longer runs while an output closes";

    // A handle: the sound started while the last one stops is the one left playing.
    struct Sound : zelvo::PlayingSound {
        std::function<void()> onStop;
        bool playing = true;
        void stop() override
        {
            playing = false;
            if (onStop) onStop();
        }
        bool isPlaying() const override { return playing; }
        void restart() override { playing = true; }
    };
    auto first = std::make_shared<Sound>();
    auto next = std::make_shared<Sound>();
    std::shared_ptr<zelvo::PlayingSound> handle = first;
    first->onStop = [&] { handle = next; };
    zelvo::stopSound(handle);
    EXPECT_FALSE(first->playing);
    EXPECT_EQ(handle, next);
    EXPECT_TRUE(next->playing);
}

} // namespace
