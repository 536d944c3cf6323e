/*
 * Turns decoded float audio into the bytes of a clip WAV and tests whether given bytes have that
 * form. Rendering checks the section, mixes the chosen frames to mono, writes the header for the
 * resampled count and then appends the interpolated samples. The header writer and the validator
 * spell out the same 44 bytes field by field, so a change to one needs the same change in the
 * other. Rendering refuses bad input by throwing, while validation only answers false.
 */
#include "ParlumeCore/Account/ClipWave.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>

#include "ParlumeCore/Errors/SoundFileError.h"

namespace parlume::clipwave {

namespace {

[[noreturn]] void refuse(const char* why)
{
    throw SoundFileError(SoundFileError::Case::corrupt, QString::fromLatin1(why));
}

// Writes the low byte first on any host, as RIFF requires; putU16 does the same for two bytes.
void putU32(QByteArray& out, std::uint32_t value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void putU16(QByteArray& out, std::uint16_t value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

// Does not test the offset: the caller must know that four bytes are there. isValid makes sure of
// that with its size test.
std::uint32_t u32At(const QByteArray& bytes, int offset)
{
    return qFromLittleEndian<std::uint32_t>(bytes.constData() + offset);
}

std::uint16_t u16At(const QByteArray& bytes, int offset)
{
    return qFromLittleEndian<std::uint16_t>(bytes.constData() + offset);
}

} // namespace

void checkSection(int sourceRate, int channels, double start, double length)
{
    // NaN compares false with every bound, so without the finite test it would pass as a start.
    if (!std::isfinite(start) || start < 0) refuse("start");
    if (!std::isfinite(length) || length <= 0 || length > maximumSeconds) refuse("length");
    if (sourceRate < 8000 || sourceRate > 192'000) refuse("sample rate");
    if (channels < 1 || channels > 2) refuse("channels");
}

QByteArray header(std::int64_t sampleCount)
{
    // Two bytes per sample: the longest clip, 29 seconds or 696,000 samples, gives 1,392,000
    // bytes, far below the 32-bit limit.
    const auto dataSize = static_cast<std::uint32_t>(2 * sampleCount);
    QByteArray out;
    out.reserve(headerSize);
    out.append("RIFF", 4);
    // The RIFF size leaves out its own tag and size field, so it is the 44 header bytes less 8,
    // plus the data.
    putU32(out, 36 + dataSize);
    out.append("WAVEfmt ", 8);
    putU32(out, 16);
    // The first 1 is the PCM format, the second the single channel.
    putU16(out, 1);
    putU16(out, 1);
    putU32(out, sampleRate);
    putU32(out, 2 * sampleRate);
    putU16(out, 2);
    putU16(out, 16);
    out.append("data", 4);
    putU32(out, dataSize);
    return out;
}

QByteArray render(const DecodedAudio& audio, double start, double length, double gain)
{
    checkSection(audio.sampleRate, audio.channels, start, length);
    const double rate = audio.sampleRate;
    const std::int64_t total = audio.frames();
    // Cut down to a whole frame: a start of 0.5 seconds at 44,100 Hz is frame 22,050.
    const auto first = static_cast<std::int64_t>(start * rate);
    if (first >= total) refuse("start past the end");
    // With 10 seconds at 48,000 Hz, a start of 9 and a length of 5, 240,000 frames are asked for
    // but only the remaining 48,000 are taken.
    const std::int64_t wanted = std::min(static_cast<std::int64_t>(length * rate), total - first);

    std::vector<float> mono;
    mono.reserve(static_cast<std::size_t>(std::max<std::int64_t>(wanted, 0)));
    const float* frame = audio.samples.data() + first * audio.channels;
    for (std::int64_t i = 0; i < wanted; ++i, frame += audio.channels) {
        // checkSection has limited the channels to one or two, so the second sample is read only
        // from stereo frames.
        const float value = audio.channels == 1 ? frame[0] : (frame[0] + frame[1]) * 0.5f;
        // A sample that is not finite becomes silence here, before interpolation could spread it
        // to its neighbours.
        mono.push_back(std::isfinite(value) ? value : 0.0f);
    }
    // Reached when the length is shorter than one source frame, such as 0.00001 seconds at 48,000
    // Hz.
    if (mono.empty()) refuse("no sample");

    const auto collected = static_cast<std::int64_t>(mono.size());
    const auto count = static_cast<std::int64_t>(double(collected) * sampleRate / rate);
    QByteArray out = header(count);
    out.reserve(headerSize + 2 * count);
    const auto level = static_cast<float>(gain);
    for (std::int64_t i = 0; i < count; ++i) {
        // At 44,100 Hz, output sample 1 falls at source position 1.8375, so it takes 0.1625 of
        // sample 1 and 0.8375 of sample 2.
        const double position = rate * double(i) / sampleRate;
        const std::int64_t k = std::min(collected - 1, static_cast<std::int64_t>(position));
        // At the last source sample there is no right neighbour, so the sample is blended with
        // itself and the read stays in range.
        const std::int64_t k2 = std::min(collected - 1, k + 1);
        const auto f = static_cast<float>(position - double(k));
        float v = ((1 - f) * mono[std::size_t(k)] + f * mono[std::size_t(k2)]) * level;
        // A NaN gain or a sum that overflowed clamps like any other value out of range.
        v = v < 1 ? std::max(v, -1.0f) * 32767 : 32767;
        if (!std::isfinite(v)) v = 0;
        // The fraction is cut toward zero, and the step through a signed type keeps the two's
        // complement bits: full negative level is -32767, written as 0x8001.
        putU16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(v)));
    }
    return out;
}

bool isValid(const QByteArray& bytes)
{
    const auto size = static_cast<std::int64_t>(bytes.size());
    // The lower bound of 46 bytes also keeps the fixed-offset reads below inside the array.
    if (size < headerSize + 2 || size > maximumSize) return false;
    if ((size - headerSize) % 2 != 0) return false;
    // Both size fields must match the real length, so extra bytes after the samples are refused.
    // The smallest clip, 46 bytes, needs 38 at offset 4 and 2 at offset 40.
    const auto dataSize = static_cast<std::uint32_t>(size - headerSize);
    return bytes.startsWith("RIFF") && u32At(bytes, 4) == 36 + dataSize && bytes.mid(8, 8) == "WAVEfmt " &&
           u32At(bytes, 16) == 16 && u16At(bytes, 20) == 1 && u16At(bytes, 22) == 1 && u32At(bytes, 24) == sampleRate &&
           u32At(bytes, 28) == 2 * sampleRate && u16At(bytes, 32) == 2 && u16At(bytes, 34) == 16 &&
           bytes.mid(36, 4) == "data" && u32At(bytes, 40) == dataSize;
}

} // namespace parlume::clipwave
