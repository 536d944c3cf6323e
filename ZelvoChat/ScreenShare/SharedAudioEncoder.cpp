#include "ZelvoChat/ScreenShare/SharedAudioEncoder.h"

#include <QtEndian>

#include <speex/speex_resampler.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace zelvo {

struct SharedAudioEncoder::Resampler {
    Resampler()
    {
        int error = 0;
        state = speex_resampler_init(1, inputRate, outputRate, resamplingQuality, &error);
    }
    ~Resampler()
    {
        if (state) speex_resampler_destroy(state);
    }
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;
    SpeexResamplerState* state = nullptr;
};

SharedAudioEncoder::SharedAudioEncoder(Track track)
    : track_(std::move(track)), resampler_(std::make_unique<Resampler>()), mixed_(mostFrames),
      resampled_(mostFrames / 2 + 1)
{}

SharedAudioEncoder::~SharedAudioEncoder() = default;

void SharedAudioEncoder::encode(const float* samples, int frames, int channels, int rate)
{
    if (!track_.canSend || !track_.canSend()) return;
    if (!resampler_->state) return;
    if (!samples || frames < 1 || frames > mostFrames || channels < 1 || channels > 8 || rate != inputRate) return;
    if (channels != channels_) {
        pending_.clear();
        speex_resampler_reset_mem(resampler_->state);
        channels_ = channels;
    }
    // The mean of the channels: a source on one side only stays heard.
    for (int frame = 0; frame < frames; ++frame) {
        float sum = 0;
        for (int c = 0; c < channels; ++c)
            sum += samples[frame * channels + c];
        mixed_[std::size_t(frame)] = sum / static_cast<float>(channels);
    }
    spx_uint32_t taken = spx_uint32_t(frames);
    spx_uint32_t given = spx_uint32_t(resampled_.size());
    speex_resampler_process_float(resampler_->state, 0, mixed_.data(), &taken, resampled_.data(), &given);
    // The block's samples are written in place at the end of what waits: one growth a block, not
    // one a sample. Saturated at 16 bits: a wrap would click.
    const qsizetype start = pending_.size();
    pending_.resize(start + qsizetype(given) * 2);
    char* out = pending_.data() + start;
    for (spx_uint32_t i = 0; i < given; ++i, out += 2) {
        const float clamped = std::clamp(resampled_[i], -1.0f, 1.0f);
        qToLittleEndian(static_cast<std::int16_t>(std::lround(clamped * 32767.0f)), out);
    }
    // A refused frame is dropped: waiting for room would delay all the sound after it.
    qsizetype sent = 0;
    for (; pending_.size() - sent >= frameBytes; sent += frameBytes)
        track_.tryPush(pending_.mid(sent, frameBytes));
    if (sent > 0) pending_.remove(0, sent);
}

} // namespace zelvo
