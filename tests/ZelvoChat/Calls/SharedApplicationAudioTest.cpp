// The others' shared sound as the call room's controls see it: who is heard, in plain order, and the
// one loudness with « Couper le son » / « Son du partage ». No sound server answers here: the
// streams exist and play nowhere, which is all these cases need.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "ZelvoChat/Calls/MediaRoomClient.h"
#include "ZelvoChat/Calls/SharedApplicationAudio.h"

using zelvo::SharedApplicationAudio;

namespace {

const QByteArray frame(960, '\0');

// A frame as the room hands it over, then what the application's thread does of it.
void play(SharedApplicationAudio& audio, const QString& sharer, const QByteArray& sound)
{
    audio.receiver()->take(sharer, sound);
    QCoreApplication::processEvents();
}

class SharedApplicationAudioTest : public ::testing::Test {
protected:
    // Nothing of these cases may sound on the machine's own server.
    void SetUp() override { qputenv("PULSE_SERVER", "unix:/nonexistent/zelvo-no-sound"); }
};

TEST_F(SharedApplicationAudioTest, SourcesAreTheSharersHeardInPlainOrder)
{
    SharedApplicationAudio audio;
    EXPECT_FALSE(audio.offered());
    QSignalSpy changes(&audio, &SharedApplicationAudio::changed);

    play(audio, QStringLiteral("zoé"), frame);
    play(audio, QStringLiteral("Bob"), frame);
    play(audio, QStringLiteral("alice"), frame);
    play(audio, QStringLiteral("alice"), frame);
    // Frames out of form from someone else make no stream.
    play(audio, QStringLiteral("mallory"), QByteArray(959, '\0'));
    play(audio, QStringLiteral("mallory"), QByteArray(961, '\0'));
    EXPECT_EQ(audio.sources(), (QStringList{"Bob", "alice", "zoé"}));
    EXPECT_TRUE(audio.offered());
    EXPECT_EQ(changes.size(), 3) << "a frame of a stream already heard changes nothing";

    audio.end(QStringLiteral("Bob"));
    audio.end(QStringLiteral("nobody"));
    EXPECT_EQ(audio.sources(), (QStringList{"alice", "zoé"}));

    // Muted, a new sharer is still listed: the controls stay to bring the sound back.
    audio.setVolume(0);
    play(audio, QStringLiteral("carol"), frame);
    EXPECT_EQ(audio.sources(), (QStringList{"alice", "carol", "zoé"}));

    // Another room: no one's sound goes on, the loudness stays.
    audio.reset();
    EXPECT_TRUE(audio.sources().isEmpty());
    EXPECT_FALSE(audio.offered());
    EXPECT_EQ(audio.volume(), 0.0);
}

// The frames go from the room's thread to the output with the application's thread busy (here the
// test's own, computing for 200 ms and running no event): none waits for it, none is dropped.
// Only who is heard waits for it. A receiver of a room left plays nothing.
TEST_F(SharedApplicationAudioTest, FramesPlayWhileTheApplicationThreadIsBusyAndARoomLeftPlaysNothing)
{
    SharedApplicationAudio audio(nullptr, QByteArrayLiteral("fakesink name=sink sync=false"));
    const std::shared_ptr<zelvo::StreamedData> receiver = audio.receiver();
    const QString alice = QStringLiteral("alice");
    // 200 ms of sound, each frame once the output took the one before, as the room brings them.
    constexpr quint64 frames = 10;
    std::atomic<bool> done{false};
    std::thread room([&] {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (quint64 sent = 1; sent <= frames; ++sent) {
            receiver->take(alice, frame);
            while (audio.played(alice) < sent && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::yield();
        }
        done = true;
    });
    const auto start = std::chrono::steady_clock::now();
    double work = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(200) || !done)
        work += std::sqrt(work + 1);
    room.join();
    EXPECT_GT(work, 0);
    EXPECT_EQ(audio.played(alice), frames) << "every frame reached the output";
    EXPECT_TRUE(audio.sources().isEmpty()) << "who is heard is the application thread's";
    QCoreApplication::processEvents();
    EXPECT_EQ(audio.sources(), QStringList{alice});

    audio.reset();
    receiver->take(alice, frame);
    receiver->take(QStringLiteral("bob"), frame);
    QCoreApplication::processEvents();
    EXPECT_TRUE(audio.sources().isEmpty()) << "the room left brings no stream back";
    EXPECT_EQ(audio.played(alice), 0u);
    audio.receiver()->take(alice, frame);
    QCoreApplication::processEvents();
    EXPECT_EQ(audio.sources(), QStringList{alice}) << "the new room's frames play";
}

TEST_F(SharedApplicationAudioTest, TheButtonMutesAndRestoresAndTheSliderStoresWhatItGives)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Step {
        const char* what;
        double set; // negative with `toggle`: the button instead of the slider
        bool toggle;
        double volume; // after the step
        const char* title;
    };
    const Step steps[] = {
        {"at first", -1, false, 0.65, "Couper le son"},
        {"the button mutes", -1, true, 0, "Son du partage"},
        {"the button restores the default", -1, true, 0.65, "Couper le son"},
        {"the slider stores its value", 0.3, false, 0.3, "Couper le son"},
        {"the button mutes from any loudness", -1, true, 0, "Son du partage"},
        {"the slider unmutes", 1.5, false, 1.5, "Couper le son"},
        {"a loudness under 0 is refused", -0.2, false, 1.5, "Couper le son"},
        {"not a number is refused", nan, false, 1.5, "Couper le son"},
        {"the slider at 0 mutes", 0, false, 0, "Son du partage"},
        {"then the button brings the default", -1, true, 0.65, "Couper le son"},
    };
    SharedApplicationAudio audio;
    play(audio, QStringLiteral("alice"), frame);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.toggle)
            audio.toggleMute();
        else if (step.set != -1)
            audio.setVolume(step.set);
        EXPECT_EQ(audio.volume(), step.volume);
        EXPECT_EQ(audio.muteTitle(), QString::fromUtf8(step.title));
        // Frames keep coming whatever the loudness, and never fail.
        play(audio, QStringLiteral("alice"), frame);
        EXPECT_EQ(audio.sources(), QStringList{"alice"});
    }
}

} // namespace
