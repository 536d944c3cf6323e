// The others' shared sound as the call room's controls see it: who is heard, in plain order, and the
// one loudness with « Couper le son » / « Son du partage ». No sound server answers here: the
// streams exist and play nowhere, which is all these cases need.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "ZelvoChat/Calls/MediaRoomClient.h"
#include "ZelvoChat/Calls/SharedApplicationAudio.h"
#include "ZelvoChat/Platform/linux/GStreamerSharedSound.h"

using zelvo::GStreamerSharedSound;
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
// test's own, computing and running no event until the room's thread saw them all played): none
// waits for it, none is dropped. Only who is heard waits for it. A receiver of a room left plays
// nothing.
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
    double work = 0;
    while (!done)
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

// What a sharer's bytes sound as: 16-bit little-endian samples over 32768, so that 0x00 0x80 is the
// lowest and 0xFF 0x7F one step under the highest. Read back as the output takes them, in floats.
TEST_F(SharedApplicationAudioTest, TheBytesPlayAsSixteenBitLittleEndianSamples)
{
    struct Sample {
        unsigned char low;
        unsigned char high;
        float played;
    };
    const Sample samples[] = {
        {0x00, 0x80, -1.0f},          {0xFF, 0x7F, 32767.0f / 32768}, {0x01, 0x00, 1.0f / 32768},
        {0x00, 0x01, 256.0f / 32768}, {0xFF, 0xFF, -1.0f / 32768},    {0x00, 0x00, 0.0f},
    };
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("played.f32"));
    GStreamerSharedSound sound("audioconvert ! audio/x-raw,format=F32LE ! filesink name=sink buffer-mode=unbuffered "
                               "location=" +
                               QFile::encodeName(path));
    QByteArray frame(960, '\0');
    for (std::size_t i = 0; i < std::size(samples); ++i) {
        frame[qsizetype(2 * i)] = char(samples[i].low);
        frame[qsizetype(2 * i + 1)] = char(samples[i].high);
    }
    sound.play(sound.generation(), QStringLiteral("alice"), frame);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(path).size() >= 480 * 4; }, 20000));
    QFile played(path);
    ASSERT_TRUE(played.open(QIODevice::ReadOnly));
    const QByteArray bytes = played.readAll();
    ASSERT_EQ(bytes.size(), 480 * 4) << "480 samples of one channel";
    for (std::size_t i = 0; i < std::size(samples); ++i) {
        SCOPED_TRACE(i);
        float value;
        std::memcpy(&value, bytes.constData() + 4 * i, 4);
        EXPECT_EQ(value, samples[i].played);
    }
}

// Six frames at most wait for an output that takes none: the next is dropped, not queued behind
// them. The output here takes two and then blocks, as a stalled sound server would.
TEST_F(SharedApplicationAudioTest, SixFramesWaitForAStalledOutputAndTheNextIsDropped)
{
    GStreamerSharedSound sound("appsink name=sink max-buffers=1 drop=false sync=false");
    const QString alice = QStringLiteral("alice");
    for (quint64 taken = 1; taken <= 2; ++taken) {
        sound.play(sound.generation(), alice, frame);
        ASSERT_TRUE(QTest::qWaitFor([&] { return sound.played(alice) == taken; }, 20000));
    }
    EXPECT_EQ(sound.waiting(alice), 0);
    for (qsizetype waiting = 1; waiting <= 6; ++waiting) {
        sound.play(sound.generation(), alice, frame);
        EXPECT_EQ(sound.waiting(alice), waiting * 960);
    }
    sound.play(sound.generation(), alice, frame);
    EXPECT_EQ(sound.waiting(alice), 6 * 960) << "the seventh frame is dropped";
    EXPECT_EQ(sound.played(alice), 2u);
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
