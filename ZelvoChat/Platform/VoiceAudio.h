#pragma once

// Decoded voice audio: 32-bit float samples, one channel, in chunks of at most 4,096 frames, in
// the order they are heard.

#include <cstddef>
#include <vector>

namespace zelvo {

struct VoiceAudio {
    static constexpr std::size_t chunkFrames = 4096;

    int sampleRate = 16000;
    std::vector<std::vector<float>> chunks;

    std::size_t frames() const
    {
        std::size_t count = 0;
        for (const auto& chunk : chunks)
            count += chunk.size();
        return count;
    }
    double seconds() const { return sampleRate > 0 ? double(frames()) / sampleRate : 0; }
};

} // namespace zelvo
