/*
 * Checks the clips that clipwave::render writes and the test that clipwave::isValid applies to
 * them: 16-bit mono WAV data at 24 kHz behind a 44-byte header. Decoded audio is built in memory,
 * rendered, and then read back by byte offset. The size tests compute the expected sample count
 * from the source and the section, the value tests look at single samples, and the last test
 * changes one header field at a time in a clip known to be valid.
 */
#include <gtest/gtest.h>

#include <QtEndian>

#include <cmath>
#include <limits>

#include "ParlumeCore/Account/ClipWave.h"
#include "ParlumeCore/Errors/SoundFileError.h"

using namespace parlume;
namespace cw = parlume::clipwave;

namespace {

// Samples are interleaved, so the frame count is multiplied by the channels: 2 s of 48 kHz stereo
// is 96,000 frames and 192,000 floats. Rounding keeps a product just below a whole number from
// losing a frame.
cw::DecodedAudio constant(int rate, int channels, double seconds, float value)
{
    cw::DecodedAudio audio{rate, channels, {}};
    audio.samples.assign(std::size_t(std::llround(seconds * rate)) * std::size_t(channels), value);
    return audio;
}

// The index counts samples, not bytes: sample 50 starts 100 bytes after the header.
std::int16_t sampleAt(const QByteArray& wav, qsizetype index)
{
    return qFromLittleEndian<std::int16_t>(wav.constData() + cw::headerSize + 2 * index);
}

std::uint32_t u32At(const QByteArray& wav, int offset)
{
    return qFromLittleEndian<std::uint32_t>(wav.constData() + offset);
}

// True only for the corrupt case. A render that succeeds and a SoundFileError of another case both
// give false, while other exceptions end the test.
bool refused(const cw::DecodedAudio& audio, double start, double length)
{
    try {
        cw::render(audio, start, length, 1);
    } catch (const SoundFileError& error) {
        return error.is(SoundFileError::Case::corrupt);
    }
    return false;
}

} // namespace

TEST(ClipWaveTest, SizesFollowTheSourceRateAndAreCutAtTheEnd)
{
    struct Case {
        const char* what;
        int rate;
        int channels;
        double seconds;
        double start;
        double length;
        qsizetype samples;
    };
    // The sample count is 24,000 times the seconds that remain in the source. For the section past
    // the end, 2 s less a start of 1.5 s leaves 0.5 s, so 12,000 samples although 29 s were asked
    // for.
    const Case cases[] = {
        {"1 s of 48 kHz stereo", 48'000, 2, 2, 0, 1, 24'000},
        {"8 kHz gives three outputs per input", 8000, 1, 1, 0, 1, 24'000},
        {"192 kHz keeps every eighth position", 192'000, 1, 0.5, 0, 1, 12'000},
        {"a section past the end is cut there", 24'000, 1, 2, 1.5, 29, 12'000},
        {"exactly 29 s", 24'000, 1, 30, 0, 29, 696'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray wav = cw::render(constant(c.rate, c.channels, c.seconds, 0.25f), c.start, c.length, 1);
        // The size is asserted first because the reads below use fixed offsets into the bytes.
        ASSERT_EQ(wav.size(), cw::headerSize + 2 * c.samples);
        // The RIFF size leaves out its own eight leading bytes: for 24,000 samples it is 36 +
        // 48,000 = 48,036 in a file of 48,044.
        EXPECT_EQ(u32At(wav, 4), 36 + 2 * c.samples);
        EXPECT_EQ(u32At(wav, 40), 2 * c.samples);
        EXPECT_TRUE(cw::isValid(wav));
    }
    EXPECT_EQ(cw::render(constant(48'000, 2, 2, 0.25f), 0, 1, 1).size(), 48'044);
}

TEST(ClipWaveTest, ValuesAreMixedInterpolatedScaledAndClamped)
{
    // Stereo channels are averaged; full scale gives ±32767, never -32768; gain comes before the
    // clamp; a NaN sample comes out silent.
    struct Case {
        const char* what;
        float left;
        float right;
        double gain;
        std::int16_t expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Scaling truncates toward zero: 0.5 × 32767 is 16383.5 and is stored as 16383.
    const Case cases[] = {
        {"full scale", 1.0f, 1.0f, 1, 32767},      {"negative full scale", -1.0f, -1.0f, 1, -32767},
        {"over full scale", 3.0f, 3.0f, 1, 32767}, {"halved by the gain", 1.0f, 1.0f, 0.5, 16383},
        {"mixed to mono", 1.0f, 0.0f, 1, 16383},   {"NaN", nan, nan, 1, 0},
        {"silent gain", 1.0f, -0.5f, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cw::DecodedAudio audio{24'000, 2, {}};
        // A hundred frames at the output rate give a hundred samples, so index 50 lies well inside
        // although a full second is requested.
        for (int i = 0; i < 100; ++i)
            audio.samples.insert(audio.samples.end(), {c.left, c.right});
        const QByteArray wav = cw::render(audio, 0, 1, c.gain);
        EXPECT_EQ(sampleAt(wav, 50), c.expected);
    }

    // At 8 kHz the two outputs between inputs lie a third and two thirds of the way.
    const QByteArray ramp = cw::render(cw::DecodedAudio{8000, 1, {0.0f, 0.3f, 0.6f}}, 0, 1, 1);
    // Output i reads input position i / 3. Index 1 falls between 0.0 and 0.3 and gives 0.1; index
    // 8 lies past the last input, at 2.67, and holds its value of 0.6.
    ASSERT_EQ(ramp.size(), cw::headerSize + 2 * 9);
    EXPECT_EQ(sampleAt(ramp, 1), std::int16_t(0.1f * 32767));
    EXPECT_EQ(sampleAt(ramp, 2), std::int16_t(0.2f * 32767));
    EXPECT_EQ(sampleAt(ramp, 8), std::int16_t(0.6f * 32767));
}

TEST(ClipWaveTest, SectionsAndSourcesOutsideTheFormAreRefused)
{
    const auto second = constant(24'000, 1, 1, 0.1f);
    // The length is judged as requested: this source lasts only 1 s, so cutting at its end would
    // have brought the clip under the limit.
    EXPECT_TRUE(refused(second, 0, 29.0001));
    EXPECT_TRUE(refused(second, 0, 0));
    EXPECT_TRUE(refused(second, -0.1, 1));
    EXPECT_TRUE(refused(second, std::nan(""), 1));
    EXPECT_TRUE(refused(second, 0, std::numeric_limits<double>::infinity()));
    EXPECT_TRUE(refused(second, 1, 1)) << "a start at the end";
    EXPECT_TRUE(refused(constant(24'000, 3, 1, 0.1f), 0, 1));
    EXPECT_TRUE(refused(constant(7999, 1, 1, 0.1f), 0, 1));
    EXPECT_TRUE(refused(constant(192'001, 1, 1, 0.1f), 0, 1));
    // The highest rate is itself accepted, so the two refusals above sit one step outside the
    // range of 8,000 to 192,000.
    EXPECT_FALSE(refused(constant(192'000, 1, 1, 0.1f), 0, 1));
}

TEST(ClipWaveTest, OnlyTheExactClipHeaderIsValid)
{
    const QByteArray good = cw::render(constant(24'000, 1, 1, 0.1f), 0, 1, 1);
    ASSERT_TRUE(cw::isValid(good));
    EXPECT_FALSE(cw::isValid(cw::header(0))) << "44 bytes, no sample";
    // The argument of header counts samples, so one sample needs two bytes and the shortest valid
    // clip has 46.
    EXPECT_TRUE(cw::isValid(cw::header(1) + QByteArray(2, '\0')));
    // Forty-five bytes carry half a sample: no header of the clip form describes them.
    QByteArray odd = cw::header(0) + QByteArray(1, '\0');
    EXPECT_FALSE(cw::isValid(odd));
    EXPECT_TRUE(cw::isValid(cw::header(696'000) + QByteArray(1'392'000, '\0')));
    EXPECT_FALSE(cw::isValid(cw::header(696'000) + QByteArray(1'392'001, '\0'))) << "1,392,045 bytes";

    // "RIFF" and "WAVEfmt " in place, anything else forged: each is refused before it reaches a
    // decoder or the disk.
    struct Forgery {
        const char* what;
        int offset;
        QByteArray bytes;
    };
    const auto u16 = [](std::uint16_t v) {
        QByteArray b(2, '\0');
        qToLittleEndian(v, b.data());
        return b;
    };
    const auto u32 = [](std::uint32_t v) {
        QByteArray b(4, '\0');
        qToLittleEndian(v, b.data());
        return b;
    };
    const Forgery forgeries[] = {
        {"RIFF size", 4, u32(0xFFFF'FFFF)},     {"format chunk size", 16, u32(18)},
        {"float samples", 20, u16(3)},          {"stereo", 22, u16(2)},
        {"44.1 kHz", 24, u32(44'100)},          {"byte rate", 28, u32(96'000)},
        {"block alignment", 32, u16(4)},        {"8-bit", 34, u16(8)},
        {"chunk name", 36, QByteArray("LIST")}, {"data size larger than the bytes", 40, u32(4'000'000)},
        {"magic", 0, QByteArray("RIFX")},
    };
    // Each replacement is as long as the field it covers, so the clip keeps its size and only the
    // forged field can cause the refusal.
    for (const Forgery& f : forgeries) {
        SCOPED_TRACE(f.what);
        QByteArray forged = good;
        forged.replace(f.offset, f.bytes.size(), f.bytes);
        EXPECT_FALSE(cw::isValid(forged));
    }
}
