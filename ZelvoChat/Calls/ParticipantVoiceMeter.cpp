/*
 * Gathers decoded audio into blocks, steps the automatic gain once per block and passes the
 * resulting volume to the track. `measure` fills the block and, when it is full, queues
 * `applyVolume`, which asks `nextVolume` whether the change is worth making. The lock covers only
 * the fields: the speaking callback, the queue and the track are called without it.
 */
#include "ZelvoChat/Calls/ParticipantVoiceMeter.h"

#include <algorithm>
#include <cmath>

namespace zelvo {

namespace {

constexpr double fastSeconds = 0.14;
constexpr double raiseSeconds = 0.85;
// Buffers of 10 ms fill a block at the tenth, since nine give only 0.09 s.
constexpr double blockSeconds = 0.095;
constexpr double loudLevel = 0.13;
constexpr double quietTarget = 0.105;
constexpr double lowestGain = 0.35;
constexpr double highestGain = 2.0;
constexpr double highestPeak = 0.83;
constexpr double noticeableChange = 0.022;

} // namespace

double ParticipantVoiceGain::update(bool speaking, double rms, double peak, double seconds)
{
    // The negated comparison also turns away a NaN duration.
    if (!std::isfinite(rms) || !std::isfinite(peak) || !(seconds > 0)) return gain;
    double target = 1.0;
    double tau = fastSeconds;
    if (!speaking) {
        const double v = std::clamp(rms, 0.001, 0.12);
        // The floor follows a rise quickly and a fall slowly.
        floor += (v - floor) * (v > floor ? 0.17 : 0.025);
        voicedTime = 0;
    } else if (!(rms > std::max(3.2 * floor, 0.008))) {
        // Reported as speaking but too close to the background, as in a pause: with the floor at
        // 0.004 the signal must exceed 0.0128. The gain then heads back to 1.
        voicedTime = 0;
    } else {
        voicedTime += seconds;
        // The two are equal only on the first voiced block, which sets the level directly instead
        // of smoothing from the previous stretch of speech.
        speechLevel = voicedTime == seconds ? rms : speechLevel + (rms - speechLevel) * 0.18;
        if (speechLevel > loudLevel) {
            // A level of 0.26 aims at 0.5; from about 0.37 upwards the lowest gain holds.
            target = std::max(loudLevel / speechLevel, lowestGain);
        } else if (voicedTime >= 0.22) {
            // Quiet speech that lasted; raising is slow, lowering is not.
            target = std::min({quietTarget / speechLevel, highestPeak / std::max(peak, 0.01), highestGain});
            // A level of 0.05 with a peak of 0.5 gives the smallest of 2.1, 1.66 and 2.0, so 1.66.
            if (target > 1 && target > gain) tau = raiseSeconds;
        }
    }
    // A block of 0.1 s covers about 51 % of the way to the target at the fast rate and 11 % at the
    // slow one.
    gain += (1 - std::exp(-seconds / tau)) * (target - gain);
    return gain;
}

std::shared_ptr<ParticipantVoiceMeter>
ParticipantVoiceMeter::make(Queue queue, std::weak_ptr<PlaybackVolumeTarget> track, Speaking speaking, double manual)
{
    // The constructor is private, out of reach of `std::make_shared`; shared ownership is needed
    // for `weak_from_this`.
    return std::shared_ptr<ParticipantVoiceMeter>(
        new ParticipantVoiceMeter(std::move(queue), std::move(track), std::move(speaking), manual));
}

ParticipantVoiceMeter::ParticipantVoiceMeter(Queue queue, std::weak_ptr<PlaybackVolumeTarget> track, Speaking speaking,
                                             double manual)
    : queue_(std::move(queue)), track_(std::move(track)), speaking_(std::move(speaking)), manual_(manual)
{}

void ParticipantVoiceMeter::measure(const float* samples, std::size_t frames, std::size_t stride, double sampleRate)
{
    measureSamples(samples, frames, stride, sampleRate, 1.0);
}

void ParticipantVoiceMeter::measure(const std::int16_t* samples, std::size_t frames, std::size_t stride,
                                    double sampleRate)
{
    measureSamples(samples, frames, stride, sampleRate, 1.0 / 32768.0);
}

template <typename Sample>
void ParticipantVoiceMeter::measureSamples(const Sample* samples, std::size_t frames, std::size_t stride,
                                           double sampleRate, double scale)
{
    if (frames == 0 || !(sampleRate > 0) || !samples) return;
    {
        std::lock_guard guard(lock_);
        // At a hand-set volume of 0 nothing is measured, so the automatic gain stays where it was.
        if (!active_ || !(manual_ > 0)) return;
    }
    // A quarter of the frames of the first channel is enough for a level.
    double sum = 0;
    double largest = 0;
    std::int64_t count = 0;
    for (std::size_t h = 0; h < frames; h += 4) {
        const double value = static_cast<double>(samples[h * std::max<std::size_t>(stride, 1)]) * scale;
        sum += value * value;
        largest = std::max(largest, std::abs(value));
        ++count;
    }
    if (count == 0) return;
    const bool speaking = speaking_ && speaking_();
    bool schedule = false;
    {
        std::lock_guard guard(lock_);
        energy_ += sum;
        peak_ = std::max(peak_, largest);
        samples_ += count;
        // Time counts all frames although a quarter are summed: 480 frames at 48 kHz add 0.01 s
        // and 120 samples.
        seconds_ += static_cast<double>(frames) / sampleRate;
        if (seconds_ < blockSeconds) return;
        adjustment_.update(speaking, std::sqrt(energy_ / static_cast<double>(samples_)), peak_, seconds_);
        energy_ = 0;
        peak_ = 0;
        samples_ = 0;
        seconds_ = 0;
        // `stop` may have come since the first check.
        schedule = active_;
    }
    // Outside the lock, because a queue that ran the task at once would lock the same mutex again
    // in `applyVolume`.
    if (schedule) scheduleVolumeUpdate();
}

// Only stores the value; `scheduleVolumeUpdate` must follow for it to reach the track promptly. At
// 0 this is essential, as no further block would queue an update.
void ParticipantVoiceMeter::setManualVolume(double manual)
{
    std::lock_guard guard(lock_);
    manual_ = manual;
}

void ParticipantVoiceMeter::scheduleVolumeUpdate()
{
    queue_([weak = weak_from_this()] {
        if (const auto meter = weak.lock()) meter->applyVolume();
    });
}

void ParticipantVoiceMeter::applyVolume()
{
    const auto track = track_.lock();
    if (!track) return;
    std::optional<double> volume;
    {
        std::lock_guard guard(lock_);
        volume = nextVolume();
    }
    if (volume) track->setPlaybackVolume(*volume);
}

std::optional<double> ParticipantVoiceMeter::nextVolume()
{
    if (!active_) return std::nullopt;
    const double v = manual_ * adjustment_.gain;
    // Compared with the last volume given out, so small drifts add up: after 1.00, 1.01 is skipped
    // and 1.03 applied. Zero is let through even from 0.01, which would otherwise leave the voice
    // faintly audible.
    if (!previous_ || std::abs(*previous_ - v) >= noticeableChange || (v == 0 && *previous_ != 0)) {
        previous_ = v;
        return v;
    }
    return std::nullopt;
}

void ParticipantVoiceMeter::stop()
{
    std::lock_guard guard(lock_);
    // Nothing here returns the track to the hand-set volume.
    active_ = false;
}

} // namespace zelvo
