// The playback of a voice message and the rules of its controls: starts, ends, seeks, the texts,
// the progress track's clicks, drags and keys, and the recording's level bars.

#include "ZelvoChat/Voice/VoicePlayback.h"
#include "ParlumeCore/Async/Completion.h"
#include "ZelvoChat/Voice/VoiceLevelBarsModel.h"

#include "support/ScriptedSpeech.h"
#include "support/TaskRunner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace parlume::testing;
using namespace std::chrono_literals;

struct Fixture {
    zelvo::VoicePlayback::Load bytes(QByteArray audio = "voice")
    {
        return [this, audio](parlume::CancellationToken) -> QCoro::Task<QByteArray> {
            ++loads;
            co_return audio;
        };
    }
    void play(std::optional<double> start = std::nullopt, QByteArray audio = "voice")
    {
        runTask(playback.play(bytes(audio), [start] { return start; }));
    }

    parlume::ManualClock clock;
    ManualClipPlayers players;
    zelvo::VoicePlayback playback{players, clock};
    int loads = 0;
};

TEST(VoicePlaybackTest, TimeLabels)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const auto& [seconds, label] : std::vector<std::pair<double, QString>>{{0, QStringLiteral("0:00")},
                                                                                {59.99, QStringLiteral("0:59")},
                                                                                {65, QStringLiteral("1:05")},
                                                                                {3600, QStringLiteral("60:00")},
                                                                                {-3, QStringLiteral("0:00")},
                                                                                {nan, QStringLiteral("0:00")}})
        EXPECT_EQ(zelvo::voiceTimeLabel(seconds), label) << seconds;
}

TEST(VoicePlaybackTest, StartsFromWhereItIsAskedWithinTheAudio)
{
    // A requested start is kept inside the audio; anything not finite is no request.
    struct Row {
        std::optional<double> start;
        double at;
    };
    for (const Row& row : std::vector<Row>{{30, 11.99},
                                           {-2, 0},
                                           {4.5, 4.5},
                                           {std::numeric_limits<double>::infinity(), 0},
                                           {std::numeric_limits<double>::quiet_NaN(), 0}}) {
        Fixture f;
        f.players.duration = 12;
        f.play(row.start);
        EXPECT_NEAR(f.playback.position(), row.at, 1e-9) << row.start.value_or(-1);
        EXPECT_NEAR(f.players.last->time, row.at, 1e-9);
        EXPECT_TRUE(f.playback.playing());
    }
}

TEST(VoicePlaybackTest, PlaysToTheEndThenFromTheStart)
{
    Fixture f;
    f.players.duration = 42;
    EXPECT_EQ(f.playback.timeText(), QStringLiteral("—"));
    f.play();
    EXPECT_EQ(f.playback.timeText(), QStringLiteral("0:00 / 0:42"));
    f.players.last->time = 7.2;
    f.clock.advance(100ms);
    EXPECT_TRUE(processEventsUntil([&] { return f.playback.position() == 7.2; }));
    EXPECT_EQ(f.playback.timeText(), QStringLiteral("0:07 / 0:42"));
    EXPECT_EQ(f.playback.toggleLabel(), QStringLiteral("Mettre le vocal en pause"));

    // Paused, it stays; a pause while not playing changes nothing.
    f.playback.pause();
    f.players.last->time = 9;
    f.playback.pause();
    EXPECT_EQ(f.playback.position(), 7.2);

    // To the end: the position is the duration, and the next start rewinds without a download.
    f.play();
    f.players.last->time = 42;
    f.clock.advance(100ms);
    EXPECT_TRUE(processEventsUntil([&] { return !f.playback.playing(); }));
    EXPECT_EQ(f.playback.timeText(), QStringLiteral("0:42 / 0:42"));
    EXPECT_EQ(f.playback.toggleLabel(), QStringLiteral("Lire le vocal"));
    f.play();
    EXPECT_EQ(f.playback.position(), 0);
    EXPECT_EQ(f.loads, 1);
    EXPECT_EQ(f.players.opened, 1);

    // A seek as the sound ends (between its end and the next tick) keeps its place.
    f.players.last->time = 41.99;
    f.clock.advance(100ms);
    EXPECT_TRUE(processEventsUntil([&] { return f.playback.position() == 41.99; }));
    f.players.last->time = 42;
    f.players.last->playing = false;
    f.playback.seek(0);
    f.clock.advance(100ms);
    EXPECT_TRUE(processEventsUntil([&] { return !f.playback.playing(); }));
    drainEvents();
    EXPECT_EQ(f.playback.timeText(), QStringLiteral("0:00 / 0:42"));

    // A reset stops the sound and drops the player; a start then loads again.
    f.playback.reset();
    EXPECT_EQ(f.players.last, nullptr) << "the player is dropped, and its sound with it";
    EXPECT_EQ(f.players.closed, 1);
    EXPECT_FALSE(f.playback.hasStarted());
    EXPECT_EQ(f.playback.duration(), 0);
    f.play();
    EXPECT_EQ(f.loads, 2);
    EXPECT_EQ(f.clock.pendingSleepers(), 1u);
    f.playback.pause();
    drainEvents();
    EXPECT_EQ(f.clock.pendingSleepers(), 0u);
}

TEST(VoicePlaybackTest, AFailedStartSaysSoAndASecondStartWhileLoadingDoesNothing)
{
    const QString failure = QStringLiteral("Impossible de lire ce vocal. Réessaie.");
    // Undecodable bytes, a failed download, a player that will not start.
    for (int row = 0; row < 3; ++row) {
        Fixture f;
        if (row == 0) f.play(std::nullopt, "not audio");
        if (row == 1)
            runTask(f.playback.play(
                [](parlume::CancellationToken) -> QCoro::Task<QByteArray> {
                    throw std::runtime_error("download");
                    co_return {};
                },
                {}));
        if (row == 2) {
            f.players.starts_ = false;
            f.play();
        }
        EXPECT_EQ(f.playback.error(), failure) << row;
        EXPECT_FALSE(f.playback.loading());
        EXPECT_FALSE(f.playback.playing());
        // A reset keeps the message; the next good start clears it.
        f.playback.reset();
        EXPECT_EQ(f.playback.error(), failure);
        f.players.starts_ = true;
        f.play();
        EXPECT_EQ(f.playback.error(), QString());
    }

    // Two starts while the audio comes: one download, one player, and a cancelled start says nothing.
    Fixture f;
    parlume::Completion<QByteArray> audio;
    const auto load = [&](parlume::CancellationToken) -> QCoro::Task<QByteArray> {
        ++f.loads;
        QByteArray bytes = co_await audio;
        co_return bytes;
    };
    Started<void> first(f.playback.play(load, {}));
    EXPECT_TRUE(f.playback.loading());
    Started<void> second(f.playback.play(load, {}));
    EXPECT_TRUE(second.done());
    audio.resolve(QByteArray("voice"));
    first.finish();
    EXPECT_EQ(f.loads, 1);
    EXPECT_EQ(f.players.opened, 1);
    EXPECT_TRUE(f.playback.playing());
}

TEST(VoicePlaybackTest, TheTrackSeeksByClickDragAndArrowKeys)
{
    // Not loaded: nothing to seek in, and it says so.
    {
        Fixture f;
        EXPECT_FALSE(f.playback.trackEnabled());
        EXPECT_EQ(f.playback.trackValue(), QStringLiteral("Indisponible"));
        f.playback.seekAt(50, 100);
        EXPECT_FALSE(f.playback.step(1));
        EXPECT_EQ(f.playback.position(), 0);
    }
    // The arrow keys step a twentieth of the audio, at least a second, within it.
    struct Row {
        double duration;
        double from;
        int direction;
        double to;
    };
    for (const Row& row :
         std::vector<Row>{{10, 5, 1, 6}, {10, 5, -1, 4}, {60, 30, 1, 33}, {60, 1, -1, 0}, {60, 58, 1, 60}}) {
        Fixture f;
        f.players.duration = row.duration;
        runTask(f.playback.preparePlayer("voice"));
        f.playback.seek(row.from);
        EXPECT_TRUE(f.playback.step(row.direction));
        EXPECT_EQ(f.playback.position(), row.to) << row.duration << " from " << row.from;
    }
    Fixture f;
    f.players.duration = 10;
    runTask(f.playback.preparePlayer("voice"));
    EXPECT_EQ(f.playback.durationText(), QStringLiteral("0:10"));
    f.playback.seekAt(25, 100);
    EXPECT_EQ(f.playback.position(), 2.5);
    EXPECT_EQ(f.playback.trackValue(), QStringLiteral("0:02 sur 0:10"));
    f.playback.seekAt(150, 100);
    EXPECT_EQ(f.playback.fraction(), 1);
    // A drag that went more up or down than sideways does not seek.
    f.playback.dragTo(50, 100, 4, 30);
    EXPECT_EQ(f.playback.position(), 10);
    f.playback.dragTo(50, 100, -30, 4);
    EXPECT_EQ(f.playback.position(), 5);
}

TEST(VoicePlaybackTest, LevelBarsShowTheLast36Samples)
{
    QList<double> ten;
    for (int i = 0; i < 10; ++i)
        ten.append(i == 9 ? 1.5 : 0.5);
    const QList<zelvo::VoiceLevelBar> bars = zelvo::VoiceLevelBarsModel::bars(ten, 28);
    ASSERT_EQ(bars.size(), 36);
    for (int i = 0; i < 26; ++i)
        EXPECT_EQ(bars[i], (zelvo::VoiceLevelBar{2, 0.25})) << i;
    EXPECT_EQ(bars[26], (zelvo::VoiceLevelBar{14, 0.9}));
    EXPECT_EQ(bars[35], (zelvo::VoiceLevelBar{28, 0.9}));
    QList<double> forty(40, 0.01);
    forty.back() = 0.5;
    const QList<zelvo::VoiceLevelBar> kept = zelvo::VoiceLevelBarsModel::bars(forty, 28);
    EXPECT_EQ(kept.front(), (zelvo::VoiceLevelBar{2, 0.9}));
    EXPECT_EQ(kept.back().height, 14);
}

} // namespace
