// The media test's card and beep: the tiles and tones an id gives, the card drawn only for even
// sizes of 16 pixels and more, the card found as sent or turned, never in grey or in too small a
// picture, and the beep found only as two buffers less than 0.08 s apart.

#include "ZelvoChat/Calls/ProbePattern.h"

#include <gtest/gtest.h>

#include <QByteArray>

using zelvo::ProbeDetector;
using zelvo::ProbePattern;
using Variant = ProbePattern::Variant;

namespace {

// The bytes are taken in the id's written order, so index 13 here is byte 13 of the id.
QUuid idOf(std::array<unsigned char, 16> bytes)
{
    return QUuid::fromRfc4122(QByteArray(reinterpret_cast<const char*>(bytes.data()), 16));
}

// The card drawn with its tiles moved by `tileAt` (row, column -> the tile shown there).
template <typename TileAt>
QByteArray turned(const ProbePattern& pattern, int width, int height, TileAt tileAt)
{
    // Only the tiles of the copy change; the tones stay those of `pattern`. `tileAt` must return
    // an index from 0 to 24.
    ProbePattern shown = pattern;
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c)
            shown.tiles[std::size_t(r * 5 + c)] = pattern.tiles[std::size_t(tileAt(r, c))];
    // The result is dereferenced unchecked, so the size has to be one that probePicture() accepts:
    // even, and at least 16 each way.
    return *zelvo::probePicture(width, height, shown);
}

// A view without a copy: `data` must outlive the pointer and stay unmodified while it is used.
const unsigned char* bytes(const QByteArray& data)
{
    return reinterpret_cast<const unsigned char*>(data.constData());
}

} // namespace

// The first 25 bits of the id, counted from each byte's least bit, give the tiles. The low three
// bits of bytes 13 and 14 pick the two tones, and the variant decides which base and step they are
// applied to.
TEST(ProbePattern, TilesAndTonesComeFromTheId)
{
    const QUuid id = idOf({0b10100101, 0xFF, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0D, 0xFA, 0});
    const ProbePattern back(id, Variant::back);
    const ProbePattern departure(id, Variant::departure);
    // Byte 0 reads the same from either end, so the last entry is what settles the bit order: byte
    // 3 is 0x01, and tile 24 is set only if its least bit is taken first.
    const bool expected[25] = {true,  false, true,  false, false, true,  false, true,  // byte 0, least bit first
                               true,  true,  true,  true,  true,  true,  true,  true,  // byte 1
                               false, false, false, false, false, false, false, false, // byte 2
                               true};                                                  // bit 0 of byte 3
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(back.tiles[std::size_t(i)], expected[i]) << i;
    // The tiles do not depend on the variant; the tones alone tell the two cards apart.
    EXPECT_EQ(departure.tiles, back.tiles);
    // Byte 13 & 7 = 5, byte 14 & 7 = 2.
    EXPECT_DOUBLE_EQ(back.low, 790 + 110 * 5);
    // The tones come to 1340 and 2200 for `back`, and to 660 and 3420 for `departure`.
    EXPECT_DOUBLE_EQ(back.high, 1940 + 130 * 2);
    EXPECT_DOUBLE_EQ(departure.low, 460 + 40 * 5);
    EXPECT_DOUBLE_EQ(departure.high, 3100 + 160 * 2);
    // Another id agreeing in the low bits of bytes 13 and 14, and in bytes 0 to 3's first bit.
    const QUuid twin = idOf({0b10100101, 0xFF, 0x00, 0xFF, 9, 9, 9, 9, 9, 9, 9, 9, 9, 0xF5, 0x02, 9});
    // Equal although bytes 4 to 12, byte 15 and the upper bits of bytes 3, 13 and 14 differ: 0xF5
    // & 7 is 5 and 0x02 & 7 is 2, as before.
    EXPECT_EQ(ProbePattern(twin, Variant::back), back);
}

TEST(ProbePattern, TheBeepRisesAndFallsOverItsLength)
{
    const std::vector<float> beep = zelvo::probeToneSamples(1000, 2000);
    ASSERT_EQ(beep.size(), std::size_t(zelvo::probeToneFrames));
    EXPECT_EQ(beep.front(), 0.0f);
    float peak = 0;
    for (float sample : beep)
        peak = std::max(peak, std::abs(sample));
    // The two tones together must stay within 0.2, while the lower bound below keeps the beep from
    // being nearly silent.
    EXPECT_LE(peak, 0.2f);
    EXPECT_GT(peak, 0.15f);
    // A straight rise to 0.2 over 480 samples allows 0.19958 at sample 479; the small addition
    // covers float rounding.
    EXPECT_LT(std::abs(beep[479]), 0.2f * 479 / 480 + 1e-6f);
}

TEST(ProbePattern, TheCardIsDrawnForEvenSizesAndFoundAsSentOrTurned)
{
    const ProbePattern pattern(QUuid::fromString(QStringLiteral("{6f1c2a9e-33b1-4c0d-9d2e-5a7b8c9d0e1f}")),
                               Variant::back);
    struct Size {
        int width;
        int height;
        bool drawn;
    };
    for (const Size size : {Size{640, 480, true}, Size{16, 16, true}, Size{641, 480, false}, Size{640, 481, false},
                            Size{14, 480, false}}) {
        EXPECT_EQ(zelvo::probePicture(size.width, size.height, pattern).has_value(), size.drawn)
            << size.width << "×" << size.height;
    }
    const QByteArray card = *zelvo::probePicture(640, 480, pattern);
    // The luma plane has 307200 bytes and the two quarter-size chroma planes 76800 each, 460800 in
    // all.
    EXPECT_EQ(card.size(), 640 * 480 * 3 / 2);
    EXPECT_EQ(static_cast<unsigned char>(card.back()), 128) << "grey chroma";

    struct Case {
        const char* name;
        // May hold a whole card: the luma plane comes first, so a pointer to the start serves both
        // a full picture and the grey plane alone.
        QByteArray luma;
        bool found;
    };
    QByteArray grey(640 * 480, char(128));
    QByteArray dim = card;
    // Tiles are 640 / 5 = 128 wide and 480 / 5 = 96 high, so the first centre lies at x 64, y 48.
    // The write detaches `dim` from `card`, which stays as drawn.
    dim[48 * 640 + 64] = char(100); // the first tile's centre, neither black nor white
    const Case cases[] = {
        {"as sent", card, true},
        {"a quarter turn", turned(pattern, 640, 480, [](int r, int c) { return (4 - c) * 5 + r; }), true},
        {"a half turn", turned(pattern, 640, 480, [](int r, int c) { return (4 - r) * 5 + (4 - c); }), true},
        {"three quarters", turned(pattern, 640, 480, [](int r, int c) { return c * 5 + (4 - r); }), true},
        {"mirrored", turned(pattern, 640, 480, [](int r, int c) { return r * 5 + (4 - c); }), false},
        {"grey", grey, false},
        {"one centre grey", dim, false},
    };
    // The quarter turn shows tile 20, the bottom left, in the top left corner; three quarters
    // shows tile 4 there. A mirror image cannot be reached by turning: this card's top row, four
    // set tiles and a clear one, would have to read the other way round.
    for (const Case& c : cases)
        EXPECT_EQ(ProbeDetector::matches(bytes(c.luma), 640, 480, 640, 1, pattern), c.found) << c.name;
    // Too narrow or too low a picture, whatever it shows.
    const QByteArray small = *zelvo::probePicture(16, 16, pattern);
    // Shows that the card can be found at this size, so the two refusals below are due to the
    // smaller width or height alone, the bytes being the same.
    EXPECT_TRUE(ProbeDetector::matches(bytes(small), 16, 16, 16, 1, pattern));
    EXPECT_FALSE(ProbeDetector::matches(bytes(small), 15, 16, 16, 1, pattern));
    EXPECT_FALSE(ProbeDetector::matches(bytes(small), 16, 15, 16, 1, pattern));

    // Found once: the next frames are not examined.
    ProbeDetector detector(pattern);
    EXPECT_FALSE(detector.seeFrame(bytes(grey), 640, 480, 640, 1));
    EXPECT_TRUE(detector.seeFrame(bytes(card), 640, 480, 640, 1));
    // True is returned once, for the frame that finds the card; foundVideo() keeps the answer
    // afterwards.
    EXPECT_FALSE(detector.seeFrame(bytes(card), 640, 480, 640, 1));
    EXPECT_TRUE(detector.foundVideo());
    EXPECT_FALSE(detector.foundAudio());
}

TEST(ProbePattern, TheBeepIsHeardAsTwoBuffersWithinEightyMilliseconds)
{
    const ProbePattern pattern(QUuid::fromString(QStringLiteral("{6f1c2a9e-33b1-4c0d-9d2e-5a7b8c9d0e1f}")),
                               Variant::departure);
    const std::vector<float> beep = zelvo::probeToneSamples(pattern.low, pattern.high);
    // Starts 2400 samples in, 50 ms at 48 kHz, well past the rise. The beep must hold at least
    // 2880 samples for the 480 read from here.
    const float* middle = beep.data() + 2400;
    const std::vector<float> silence(480, 0.0f);
    // Both tones are 300 higher at the same loudness, so a detector that judged by level alone
    // would fail this case.
    const std::vector<float> other = zelvo::probeToneSamples(pattern.low + 300, pattern.high + 300);
    struct Buffer {
        const float* samples;
        int count;
        int rate;
        double at;
    };
    struct Case {
        const char* name;
        std::vector<Buffer> buffers;
        // The time of the first buffer of the pair, not of the one that confirmed it.
        std::optional<double> heard;
    };
    // In the first case 1.0 and 1.1 lie too far apart, but 1.1 takes over as the first of a new
    // pair and 1.15 confirms it. A buffer that can be judged and lacks the tones clears the
    // waiting first one; a buffer of 31 samples or at a rate of 3100 is skipped, so 1.0 and 1.02
    // still pair up.
    const Case cases[] = {
        {"two buffers 0.1 s apart, then a third within 0.08 s of the second",
         {{middle, 480, 48000, 1.0}, {middle, 480, 48000, 1.1}, {middle, 480, 48000, 1.15}},
         1.1},
        {"two buffers 0.01 s apart", {{middle, 480, 48000, 2.0}, {middle, 480, 48000, 2.01}}, 2.0},
        {"silence between clears the first",
         {{middle, 480, 48000, 1.0}, {silence.data(), 480, 48000, 1.01}, {middle, 480, 48000, 1.02}},
         std::nullopt},
        {"too short a buffer between changes nothing",
         {{middle, 480, 48000, 1.0}, {silence.data(), 31, 48000, 1.01}, {middle, 480, 48000, 1.02}},
         1.0},
        {"too low a rate between changes nothing",
         {{middle, 480, 48000, 1.0}, {silence.data(), 480, 3100, 1.01}, {middle, 480, 48000, 1.02}},
         1.0},
        {"other tones",
         {{other.data() + 2400, 480, 48000, 1.0}, {other.data() + 2400, 480, 48000, 1.01}},
         std::nullopt},
    };
    for (const Case& c : cases) {
        // A new detector for each case, since a waiting first buffer or a beep already found would
        // carry over.
        ProbeDetector detector(pattern);
        std::optional<double> heard;
        for (const Buffer& buffer : c.buffers) {
            if (const auto at = detector.hearAudio(buffer.samples, buffer.count, buffer.rate, buffer.at)) heard = at;
        }
        // Exact comparison works because the time handed in comes back unchanged.
        EXPECT_EQ(heard, c.heard) << c.name;
        EXPECT_EQ(detector.foundAudio(), c.heard.has_value()) << c.name;
    }
}
