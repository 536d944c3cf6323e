#include "ZelvoChat/ScreenShare/SharedAudioEncoder.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace zelvo {

void SharedAudioEncoder::encode(const float* samples, int frames, int channels, int rate)
{
    if (!track_.canSend || !track_.canSend()) return;
    if (!samples || frames < 1 || frames > mostFrames || channels < 1 || channels > 8 || rate != inputRate) return;
    if (channels != channels_) {
        pending_.clear();
        hasCarry_ = false;
        channels_ = channels;
    }
    const auto mixed = [&](int frame) {
        float sum = 0;
        for (int c = 0; c < channels; ++c)
            sum += samples[frame * channels + c];
        return sum / static_cast<float>(channels);
    };
    // The block's samples are written in place at the end of what waits: one growth a block, not
    // one a sample.
    const int outputs = (frames + (hasCarry_ ? 1 : 0)) / 2;
    const qsizetype start = pending_.size();
    pending_.resize(start + qsizetype(outputs) * 2);
    char* out = pending_.data() + start;
    const auto append = [&out](float value) {
        const float clamped = std::clamp(value, -1.0f, 1.0f);
        qToLittleEndian(static_cast<std::int16_t>(std::lround(clamped * 32767.0f)), out);
        out += 2;
    };
    int frame = 0;
    if (hasCarry_) {
        append((carry_ + mixed(0)) / 2);
        hasCarry_ = false;
        frame = 1;
    }
    // Two frames in, one out: their mean keeps what lies above 12 kHz from folding back down.
    for (; frame + 1 < frames; frame += 2)
        append((mixed(frame) + mixed(frame + 1)) / 2);
    if (frame < frames) {
        carry_ = mixed(frame);
        hasCarry_ = true;
    }
    qsizetype sent = 0;
    for (; pending_.size() - sent >= frameBytes; sent += frameBytes)
        track_.send(pending_.mid(sent, frameBytes));
    if (sent > 0) pending_.remove(0, sent);
}

} // namespace zelvo
