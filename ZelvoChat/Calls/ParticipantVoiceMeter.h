#pragma once

// Automatic volume for one remote voice: the meter measures the decoded audio of a participant's
// microphone track in blocks of at least 95 ms, keeps an automatic gain that pulls a loud speaker
// down towards a common speech level and raises a quiet one (at most x2, never past 0.83 of full
// scale at the peaks), and sets the track's playback volume to the hand-set volume times that
// gain. It touches the track only when the volume changes noticeably.
//
// `measure` runs on the media layer's audio thread, `setManualVolume` and `stop` on the main
// thread, `applyVolume` on the call's serial playback-volume queue; one lock guards every field.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "ZelvoChat/Platform/RemoteAudioTrack.h"

namespace zelvo {

// One step of the automatic gain at a time; the values are those at creation.
struct ParticipantVoiceGain {
    double gain = 1.0;
    // The participant's level while the room does not report them speaking, as a normalised RMS.
    double floor = 0.004;
    // Seconds of voiced signal since the last unvoiced block.
    double voicedTime = 0.0;
    // Smoothed RMS of the voiced blocks.
    double speechLevel = 0.1;

    // Moves the gain for one measured block and gives the new gain; a measurement that is not
    // finite, or a block of no duration, changes nothing.
    double update(bool speaking, double rms, double peak, double seconds);
    bool operator==(const ParticipantVoiceGain&) const = default;
};

class ParticipantVoiceMeter : public std::enable_shared_from_this<ParticipantVoiceMeter> {
public:
    // Runs a task on the call's serial playback-volume queue.
    using Queue = std::function<void(std::function<void()>)>;
    // Whether the room reports the participant speaking now; false once the participant is gone.
    using Speaking = std::function<bool()>;

    // Active, with `manual` the hand-set volume (0 to 2) and nothing applied yet; the track is
    // held weakly and may go first.
    static std::shared_ptr<ParticipantVoiceMeter> make(Queue queue, std::weak_ptr<PlaybackVolumeTarget> track,
                                                       Speaking speaking, double manual);

    // One buffer of the track's decoded audio: `frames` frames, the sample of frame h of the first
    // channel at `samples[h * stride]`. Buffers of no frames or no rate are ignored.
    void measure(const float* samples, std::size_t frames, std::size_t stride, double sampleRate);
    void measure(const std::int16_t* samples, std::size_t frames, std::size_t stride, double sampleRate);

    void setManualVolume(double manual);
    // Queues `applyVolume` on the queue, holding the meter weakly.
    void scheduleVolumeUpdate();
    // Sets the track's volume to hand-set x automatic gain when it changed noticeably.
    void applyVolume();
    // Inactive for good: later buffers are ignored and queued steps change nothing.
    void stop();

private:
    ParticipantVoiceMeter(Queue queue, std::weak_ptr<PlaybackVolumeTarget> track, Speaking speaking, double manual);
    template <typename Sample>
    void measureSamples(const Sample* samples, std::size_t frames, std::size_t stride, double sampleRate, double scale);
    // Under the lock: the volume to apply now, if any.
    std::optional<double> nextVolume();

    const Queue queue_;
    const std::weak_ptr<PlaybackVolumeTarget> track_;
    const Speaking speaking_;
    std::mutex lock_;
    double manual_;
    std::optional<double> previous_;
    bool active_ = true;
    ParticipantVoiceGain adjustment_;
    double energy_ = 0.0;
    double peak_ = 0.0;
    std::int64_t samples_ = 0;
    double seconds_ = 0.0;
};

} // namespace zelvo
