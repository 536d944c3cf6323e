#include "ZelvoChat/Calls/ParticipantVoiceMeter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

using zelvo::ParticipantVoiceGain;
using zelvo::ParticipantVoiceMeter;

namespace {

// The playback volume of one remote track, as the meter sets it.
struct RecordedTrack : zelvo::PlaybackVolumeTarget {
    std::vector<double> volumes;
    void setPlaybackVolume(double volume) override { volumes.push_back(volume); }
};

// The serial playback-volume queue, run when the test says.
struct Queue {
    std::vector<std::function<void()>> tasks;
    ParticipantVoiceMeter::Queue function()
    {
        return [this](std::function<void()> task) { tasks.push_back(std::move(task)); };
    }
    void run()
    {
        auto now = std::move(tasks);
        tasks.clear();
        for (auto& task : now)
            task();
    }
};

constexpr double rate = 48000;
constexpr std::size_t frames = 480; // 10 ms

// `seconds` of a 440 Hz tone of `amplitude`, two interleaved channels, 10 ms per buffer.
template <typename Sample>
void feed(ParticipantVoiceMeter& meter, Queue& queue, double amplitude, double seconds, double scale = 1.0)
{
    std::vector<Sample> buffer(frames * 2);
    static std::size_t phase = 0;
    for (int b = 0; b < static_cast<int>(seconds * 100); ++b) {
        for (std::size_t h = 0; h < frames; ++h, ++phase) {
            const double value = amplitude * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(phase) / rate);
            buffer[h * 2] = static_cast<Sample>(value * scale);
            buffer[h * 2 + 1] = Sample{};
        }
        meter.measure(buffer.data(), frames, 2, rate);
        queue.run();
    }
}

struct Metered {
    Queue queue;
    std::shared_ptr<RecordedTrack> track = std::make_shared<RecordedTrack>();
    bool speaking = true;
    std::shared_ptr<ParticipantVoiceMeter> meter;
    explicit Metered(double manual)
        : meter(ParticipantVoiceMeter::make(
              queue.function(), track, [this] { return speaking; }, manual))
    {
        // As the call model does once it made the meter: the hand-set volume at once.
        meter->scheduleVolumeUpdate();
        queue.run();
    }
    double last() const { return track->volumes.empty() ? -1 : track->volumes.back(); }
};

} // namespace

// A loud voice is brought down towards the common speech level, never below x0.35 of the
// hand-set volume; silence gives it back; a quiet voice that lasts is raised, at most x2 and no
// further than its peaks allow.
TEST(ParticipantVoiceMeter, ALoudVoiceIsBroughtDownAndAQuietOneRaised)
{
    struct Case {
        const char* name;
        double amplitude;
        double manual;
        double expected; // the volume it settles at
    };
    const Case cases[] = {
        // rms 0.64: 0.13 / 0.64 is below 0.35.
        {"a loud tone at full hand-set volume", 0.9, 1.0, 0.35},
        {"a loud tone at 150 %", 0.9, 1.5, 0.525},
        // rms 0.18: 0.13 / 0.18.
        {"a tone a little too loud", 0.25, 1.0, 0.13 / (0.25 / std::numbers::sqrt2)},
        // rms 0.035: raised to x2, the peak 0.05 allowing far more.
        {"a quiet tone", 0.05, 1.0, 2.0},
        // rms 0.071: 0.105 / 0.071.
        {"a rather quiet tone at 50 %", 0.1, 0.5, 0.5 * 0.105 / (0.1 / std::numbers::sqrt2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Metered m(c.manual);
        ASSERT_EQ(m.track->volumes, std::vector<double>{c.manual}) << "the hand-set volume at once";
        feed<float>(*m.meter, m.queue, c.amplitude, 12);
        EXPECT_NEAR(m.last(), c.expected, 0.025);
        // Once settled, the track is left alone.
        const std::size_t settled = m.track->volumes.size();
        feed<float>(*m.meter, m.queue, c.amplitude, 1);
        EXPECT_EQ(m.track->volumes.size(), settled);
        // The room no longer reports them speaking: back to the hand-set volume.
        m.speaking = false;
        feed<float>(*m.meter, m.queue, c.amplitude, 3);
        EXPECT_NEAR(m.last(), c.manual, 0.022 + 1e-9);
    }
}

// 16-bit samples measure as the same voice in floats.
TEST(ParticipantVoiceMeter, SixteenBitSamplesMeasureAsFloats)
{
    Metered floats(1.0);
    Metered integers(1.0);
    feed<float>(*floats.meter, floats.queue, 0.9, 3);
    feed<std::int16_t>(*integers.meter, integers.queue, 0.9, 3, 32767.0);
    ASSERT_GT(floats.track->volumes.size(), 3u);
    EXPECT_NEAR(integers.last(), floats.last(), 0.03);
}

// Stopped, the meter ignores later buffers and a step already queued changes nothing; a track
// that went first gets nothing; a hand-set change reaches the track with the next step.
TEST(ParticipantVoiceMeter, AStoppedMeterOrAGoneTrackChangesNothing)
{
    {
        Metered m(1.0);
        m.meter->setManualVolume(0.4);
        m.meter->scheduleVolumeUpdate();
        m.queue.run();
        EXPECT_EQ(m.last(), 0.4);
        m.meter->setManualVolume(0);
        m.meter->scheduleVolumeUpdate();
        m.meter->stop();
        m.queue.run();
        EXPECT_EQ(m.last(), 0.4) << "the queued step came after the stop";
        feed<float>(*m.meter, m.queue, 0.9, 2);
        EXPECT_TRUE(m.queue.tasks.empty());
        EXPECT_EQ(m.last(), 0.4);
    }
    {
        Metered m(1.0);
        m.meter->setManualVolume(0);
        m.meter->scheduleVolumeUpdate();
        m.queue.run();
        EXPECT_EQ(m.last(), 0.0) << "silenced by hand, however small the step";
        feed<float>(*m.meter, m.queue, 0.9, 1);
        EXPECT_TRUE(m.queue.tasks.empty()) << "a silenced voice is not measured";
    }
    {
        Metered m(1.0);
        m.track.reset();
        feed<float>(*m.meter, m.queue, 0.9, 2);
        m.meter->scheduleVolumeUpdate();
        m.queue.run();
    }
    {
        // A queued step outliving its meter does nothing.
        Metered m(1.0);
        m.meter->scheduleVolumeUpdate();
        const std::size_t before = m.track->volumes.size();
        m.meter.reset();
        m.queue.run();
        EXPECT_EQ(m.track->volumes.size(), before);
    }
}

// Where the gain settles for a steady voice, measured in blocks of 0.1 s: a loud one pulled to the
// common level (never under x0.35), a quiet one raised slowly (at most x2, no further than its
// peaks allow), and bursts shorter than 0.22 s left alone.
TEST(ParticipantVoiceMeter, TheGainSettlesWhereTheVoiceAllows)
{
    struct Row {
        const char* name;
        double rms;
        double peak;
        int voicedBlocks; // then one unvoiced block, over again; 0: always voiced
        double expected;
    };
    const Row rows[] = {
        {"rms 0.26", 0.26, 0.37, 0, 0.5},           {"rms 0.5", 0.5, 0.7, 0, 0.35},
        {"rms 0.03, peaks 0.3", 0.03, 0.3, 0, 2.0}, {"rms 0.03, peaks 0.6", 0.03, 0.6, 0, 0.83 / 0.6},
        {"bursts of 0.2 s", 0.03, 0.3, 2, 1.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ParticipantVoiceGain gain;
        for (int block = 0; block < 300; ++block) {
            const bool voiced = row.voicedBlocks == 0 || block % (row.voicedBlocks + 1) != row.voicedBlocks;
            const double before = gain.gain;
            gain.update(true, voiced ? row.rms : 0.0, voiced ? row.peak : 0.0, 0.1);
            if (row.voicedBlocks > 0) ASSERT_EQ(gain.gain, 1.0) << "raised at block " << block;
            if (row.expected > 1 && block == 2) {
                // The first raise, once 0.22 s were voiced: the slow time constant.
                const double target = std::min({0.105 / row.rms, 0.83 / row.peak, 2.0});
                EXPECT_NEAR(gain.gain, before + (1 - std::exp(-0.1 / 0.85)) * (target - before), 1e-12);
            }
        }
        EXPECT_NEAR(gain.gain, row.expected, 1e-3);
    }
}

// The track's volume moves only by steps of 0.022 or more.
TEST(ParticipantVoiceMeter, ASmallChangeOfVolumeIsNotApplied)
{
    Metered m(1.0);
    for (const double manual : {1.015, 1.025}) {
        m.meter->setManualVolume(manual);
        m.meter->scheduleVolumeUpdate();
        m.queue.run();
    }
    EXPECT_EQ(m.track->volumes, (std::vector<double>{1.0, 1.025}));
}

// What the gain does with odd measurements: nothing for the non-finite and the empty; silence
// below the floor lowers it slowly and a rise lifts it quickly; a short burst of speech is not
// raised yet.
TEST(ParticipantVoiceMeter, TheGainStepOnOddMeasurements)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    for (const auto& [rms, peak, seconds] : {std::tuple{nan, 0.5, 0.1}, std::tuple{0.1, infinity, 0.1},
                                             std::tuple{0.1, 0.5, 0.0}, std::tuple{0.1, 0.5, -1.0}}) {
        ParticipantVoiceGain gain;
        gain.gain = 0.7;
        const ParticipantVoiceGain before = gain;
        EXPECT_EQ(gain.update(true, rms, peak, seconds), 0.7);
        EXPECT_EQ(gain, before);
    }
    ParticipantVoiceGain quiet;
    quiet.update(false, 0.0, 0.0, 0.1);
    EXPECT_NEAR(quiet.floor, 0.004 + (0.001 - 0.004) * 0.025, 1e-12);
    quiet.update(false, 1.0, 1.0, 0.1);
    EXPECT_NEAR(quiet.floor, 0.0039 + (0.12 - 0.0039) * 0.17, 1e-4) << "clamped to 0.12, followed quickly";
    EXPECT_EQ(quiet.gain, 1.0);

    ParticipantVoiceGain burst;
    burst.update(true, 0.03, 0.05, 0.1);
    EXPECT_EQ(burst.speechLevel, 0.03) << "the first voiced block";
    EXPECT_EQ(burst.gain, 1.0) << "0.1 s of speech is not raised";
    burst.update(true, 0.002, 0.01, 0.1);
    EXPECT_EQ(burst.voicedTime, 0.0) << "under the floor: unvoiced";
}

// The audio thread measures while the main thread changes the hand-set volume and stops the
// meter, and the volume queue runs on a third: once stopped and drained, nothing more is applied.
TEST(ParticipantVoiceMeter, MeasuresOnTheAudioThreadWhileTheMainThreadStopsIt)
{
    std::mutex queued;
    std::vector<std::function<void()>> tasks;
    const auto track = std::make_shared<RecordedTrack>();
    std::mutex applied;
    struct Locked : zelvo::PlaybackVolumeTarget {
        std::mutex& lock;
        RecordedTrack& track;
        Locked(std::mutex& lock, RecordedTrack& track) : lock(lock), track(track) {}
        void setPlaybackVolume(double volume) override
        {
            std::lock_guard guard(lock);
            track.setPlaybackVolume(volume);
        }
    };
    const auto target = std::make_shared<Locked>(applied, *track);
    std::atomic<bool> speaking = true;
    auto meter = ParticipantVoiceMeter::make(
        [&](std::function<void()> task) {
            std::lock_guard guard(queued);
            tasks.push_back(std::move(task));
        },
        target, [&] { return speaking.load(); }, 1.0);
    const auto drain = [&] {
        std::vector<std::function<void()>> now;
        {
            std::lock_guard guard(queued);
            now.swap(tasks);
        }
        for (auto& task : now)
            task();
    };
    std::atomic<bool> done = false;
    std::thread audio([&] {
        std::vector<float> buffer(frames, 0.9f);
        for (int b = 0; b < 400; ++b)
            meter->measure(buffer.data(), frames, 1, rate);
        done = true;
    });
    std::thread volumes([&] {
        while (!done)
            drain();
    });
    for (int i = 0; i < 200; ++i) {
        meter->setManualVolume(i % 2 ? 0.5 : 1.5);
        speaking = i % 3 != 0;
    }
    meter->stop();
    audio.join();
    volumes.join();
    drain();
    std::size_t count = 0;
    {
        std::lock_guard guard(applied);
        count = track->volumes.size();
    }
    meter->scheduleVolumeUpdate();
    meter->measure(std::vector<float>(frames * 20, 0.9f).data(), frames * 20, 1, rate);
    drain();
    std::lock_guard guard(applied);
    EXPECT_EQ(track->volumes.size(), count);
}
