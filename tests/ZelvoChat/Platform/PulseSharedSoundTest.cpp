// The shared application's sound on a sound server of the test's own: two other programs play
// beeps at 523 Hz and 784 Hz into one output, and this program plays a 659 Hz tone through the
// player of the others' shared sound into another. The player's tone is heard at its output; the
// capture of one program's sound hears that program alone, never the other one on the same output
// nor this program; the capture of the whole screen hears the others, never this program's own
// playback (which would send the call's sound back to the others); a frame out of form plays
// nothing; muted, the player is silent until unmuted; a capture let go delivers nothing more; a
// program that starts playing after the capture began is heard once it does.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cmath>
#include <functional>
#include <mutex>
#include <numbers>
#include <vector>

#include "ZelvoChat/Platform/linux/GStreamerSharedSound.h"
#include "ZelvoChat/Platform/linux/PulseSharedSound.h"
#include "support/PrivateSoundServer.h"
#include "support/SoundServerTones.h"
#include "support/TaskRunner.h"
#include "support/ToneMeasure.h"

using namespace zelvo;
using namespace parlume::testing;

namespace {

// What a capture delivered, mixed to one channel: its newest half second.
struct Heard {
    std::mutex mutex;
    std::vector<float> samples;
    int deliveries = 0;

    PulseSharedSound::Delivery delivery()
    {
        return [this](const float* from, int frames, int channels, int rate) {
            const std::lock_guard guard(mutex);
            ++deliveries;
            if (rate != soundRate || channels != 2) return;
            for (int i = 0; i < frames; ++i)
                samples.push_back((from[2 * i] + from[2 * i + 1]) / 2);
            if (samples.size() > soundRate / 2) samples.erase(samples.begin(), samples.end() - soundRate / 2);
        };
    }
    // Whether the newest half second carries `hertz`, far above each of `others`.
    bool carries(double hertz, std::initializer_list<double> others)
    {
        const std::lock_guard guard(mutex);
        if (samples.size() < soundRate / 2) return false;
        const double wanted = powerAt(samples, hertz, soundRate);
        if (wanted < 1e-6) return false;
        for (const double other : others) {
            if (wanted < 20 * powerAt(samples, other, soundRate)) return false;
        }
        return true;
    }
};

// A 659 Hz tone through the shared sound's player, fed at the pace of the clock on the wall as a
// call's data channel would: 20 ms frames of 16-bit mono at 24 kHz.
class OwnPlayback {
public:
    OwnPlayback() { clock_.start(); }
    void feed()
    {
        while (sent_ * 20 < clock_.elapsed() + 200) {
            QByteArray frame(960, '\0');
            auto* samples = reinterpret_cast<qint16*>(frame.data());
            for (int i = 0; i < 480; ++i, ++sample_)
                samples[i] = qint16(16000 * std::sin(2 * std::numbers::pi * 659 * double(sample_) / 24000));
            player_.play(player_.generation(), QStringLiteral("alice"), frame);
            ++sent_;
        }
    }
    GStreamerSharedSound& player() { return player_; }
    // Feeds the tone until `heard` holds, for at most 20 s of the clock on the wall.
    bool feedUntil(const std::function<bool()>& heard)
    {
        return processEventsUntil(
            [&] {
                feed();
                return heard();
            },
            std::chrono::seconds(20));
    }

private:
    GStreamerSharedSound player_;
    QElapsedTimer clock_;
    qint64 sent_ = 0;
    qint64 sample_ = 0;
};

// Beeps at `hertz` played into `device` by a program of their own, whose process is known.
class TonePlayer {
public:
    TonePlayer(const QString& device, double hertz)
    {
        const QString path = folder_.filePath(QStringLiteral("tone.wav"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(beeps(hertz, 120)) <= 0) return;
        file.close();
        process_.start(QStringLiteral("paplay"), {QStringLiteral("--device=") + device, path});
        process_.waitForStarted();
    }
    ~TonePlayer()
    {
        process_.kill();
        process_.waitForFinished();
    }
    std::int64_t processID() const { return process_.processId(); }

private:
    QTemporaryDir folder_;
    QProcess process_;
};

} // namespace

TEST(SharedSound, EachCaptureHearsItsSourceAloneAndThePlayerSoundsAtTheOutput)
{
    PrivateSoundServer sound;
    ASSERT_TRUE(sound.start(false));
    ASSERT_TRUE(pactl(
        {QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=applications")}));
    const TonePlayer firstTone(QStringLiteral("applications"), 523);
    const TonePlayer secondTone(QStringLiteral("applications"), 784);
    const std::int64_t first = firstTone.processID();
    const std::int64_t second = secondTone.processID();
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);

    // This program's own playback, on the server's default output.
    OwnPlayback own;
    Monitor output(QStringLiteral("null"));
    ASSERT_TRUE(own.feedUntil([&] { return output.carries(659, 523); })) << "the player's tone is not heard";

    // Muted, the tone stops and the frames that keep coming play nothing; unmuted, it comes back.
    own.player().setVolume(0);
    EXPECT_TRUE(own.feedUntil([&] { return output.silentAt(659); })) << "still heard once muted";
    EXPECT_EQ(own.player().sharers(), QStringList{"alice"}) << "muted, Alice's stream is still hers";
    own.player().setVolume(1);
    EXPECT_TRUE(own.feedUntil([&] { return output.carries(659, 523); })) << "not heard again once unmuted";
    // A burst of two seconds at once, as after a stall: six frames wait at most, the rest is dropped.
    for (int i = 0; i < 100; ++i)
        own.player().play(own.player().generation(), QStringLiteral("alice"), QByteArray(960, '\0'));
    EXPECT_LE(own.player().waiting(QStringLiteral("alice")), 6 * 960);
    EXPECT_EQ(own.player().waiting(QStringLiteral("nobody")), 0);

    // A frame out of form from the data channel plays nothing, and makes no stream.
    for (const qsizetype size : {qsizetype(0), qsizetype(959), qsizetype(961), qsizetype(4096)})
        own.player().play(own.player().generation(), QStringLiteral("mallory"), QByteArray(size, '\x7f'));
    EXPECT_EQ(own.player().sharers().size(), 1) << "only Alice's";

    struct Case {
        const char* name;
        std::optional<std::int64_t> processID;
        // What is heard, above the others; none: either of the two programs, never this one.
        std::optional<double> hears;
    };
    const Case cases[] = {
        {"one program", first, 523},
        {"the other program on the same output", second, 784},
        {"the whole screen", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Heard heard;
        auto capture = std::make_unique<PulseSharedSound>(c.processID, heard.delivery());
        ASSERT_TRUE(capture->start());
        const bool heardIt = processEventsUntil(
            [&] {
                own.feed();
                if (c.hears) return heard.carries(*c.hears, {523.0 + 784.0 - *c.hears, 659});
                return heard.carries(523, {659}) || heard.carries(784, {659});
            },
            std::chrono::seconds(20));
        EXPECT_TRUE(heardIt);
        EXPECT_TRUE(capture->following());
        capture.reset();
        const int deliveries = [&] {
            const std::lock_guard guard(heard.mutex);
            return heard.deliveries;
        }();
        drainEvents();
        const std::lock_guard guard(heard.mutex);
        EXPECT_EQ(heard.deliveries, deliveries) << "delivered after it was let go";
    }

    // A program that starts playing once the capture runs is heard from then on: here this
    // program's own player, which stopped and starts again.
    own.player().end(QStringLiteral("alice"));
    EXPECT_EQ(own.player().sharers().size(), 0);
    Heard later;
    PulseSharedSound waiting(QCoreApplication::applicationPid(), later.delivery());
    ASSERT_TRUE(waiting.start());
    EXPECT_TRUE(own.feedUntil([&] { return later.carries(659, {523, 784}); }));
}
