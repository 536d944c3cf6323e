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
    const auto append = [&](float value) {
        const float clamped = std::clamp(value, -1.0f, 1.0f);
        const auto sample = static_cast<std::int16_t>(std::lround(clamped * 32767.0f));
        char bytes[2];
        qToLittleEndian(sample, bytes);
        pending_.append(bytes, 2);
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
    while (pending_.size() >= frameBytes) {
        track_.send(pending_.left(frameBytes));
        pending_.remove(0, frameBytes);
    }
}

} // namespace zelvo
