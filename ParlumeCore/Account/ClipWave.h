#pragma once

// The clip WAV: the one small form in which an imported sound travels between the account's
// devices and is kept on disk. Mono, signed 16-bit PCM at 24,000 samples per second, at most
// 29 seconds, behind a 44-byte RIFF/WAVE header. This is the pure half: mixing, resampling and
// writing decoded samples, and checking received bytes. Decoding a file is the platform's.

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace parlume::clipwave {

inline constexpr int sampleRate = 24'000;
inline constexpr double maximumSeconds = 29;
inline constexpr int headerSize = 44;
inline constexpr std::int64_t maximumDataSize = 2 * 29 * 24'000;
inline constexpr std::int64_t maximumSize = headerSize + maximumDataSize;

// Decoded audio as the platform hands it over: interleaved float frames at the source's own rate.
struct DecodedAudio {
    int sampleRate = 0;
    int channels = 0;
    std::vector<float> samples;

    std::int64_t frames() const { return channels > 0 ? std::int64_t(samples.size()) / channels : 0; }
};

// The rules a decoded source must meet before any sample is read; throws SoundFileError(corrupt)
// for a start or length outside [0, ∞) × (0, 29], a rate outside 8–192 kHz or more than two
// channels. Decoders call it on the stream's format, before they collect anything.
void checkSection(int sourceRate, int channels, double start, double length);

// The clip WAV of [start, start + length) of the decoded audio, mixed to mono, linearly resampled
// to 24 kHz and scaled by gain, clamped to ±32767. A section past the end is cut at the end;
// one that starts at or after the end, or yields no sample, is refused with SoundFileError(corrupt).
QByteArray render(const DecodedAudio& audio, double start, double length, double gain);

// The 44-byte header for `sampleCount` samples.
QByteArray header(std::int64_t sampleCount);

// Whether bytes may be used, stored or played as a clip WAV: the whole header is the clip form
// exactly (PCM, mono, 24,000 Hz, 48,000 bytes per second, 16 bits, sizes consistent with the
// length), with at least one sample and at most 29 seconds.
bool isValid(const QByteArray& bytes);

} // namespace parlume::clipwave
