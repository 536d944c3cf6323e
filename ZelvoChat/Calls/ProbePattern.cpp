/*
 * A test id becomes tiles and two tone frequencies, from which the picture and the beep are made.
 * The detector reverses this: it samples tile centres in a luma plane and measures the power at
 * both frequencies in a sound buffer. A picture is accepted at once, but a beep needs two buffers
 * close together. The found flags and the pending beep share one mutex, so each medium is
 * announced once even with several threads calling.
 */
#include "ZelvoChat/Calls/ProbePattern.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zelvo {
namespace {

// The Goertzel power of `frequency` over the samples.
double goertzel(const float* x, int n, double frequency, int sampleRate)
{
    const double c = 2.0 * std::cos(2.0 * std::numbers::pi * frequency / sampleRate);
    double s1 = 0, s2 = 0;
    for (int k = 0; k < n; ++k) {
        const double s = x[k] + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    // For a steady tone of amplitude A this comes to about (A·n/2)², so it grows with the square
    // of the buffer's length.
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

} // namespace

ProbePattern::ProbePattern(const QUuid& id, Variant variant)
{
    // Tiles use the id's first 25 bits, lowest bit of each byte first: tile 10 is bit 2 of byte 1.
    const QByteArray bytes = id.toRfc4122();
    const auto byte = [&](int i) { return static_cast<unsigned char>(bytes[i]); };
    for (int i = 0; i < 25; ++i)
        tiles[std::size_t(i)] = ((byte(i / 8) >> (i % 8)) & 1) != 0;
    // Both offsets run from 0 to 7. That puts the back tones at 790–1560 and 1940–2850 Hz, and the
    // departure tones at 460–740 and 3100–4220 Hz.
    const int a = byte(13) & 7;
    const int b = byte(14) & 7;
    if (variant == Variant::back) {
        low = 790 + 110 * a;
        high = 1940 + 130 * b;
    } else {
        low = 460 + 40 * a;
        high = 3100 + 160 * b;
    }
}

std::vector<float> probeToneSamples(double low, double high)
{
    std::vector<float> samples(probeToneFrames);
    for (int n = 0; n < probeToneFrames; ++n) {
        // The smallest of rise, fall and 1: sample 240 plays at half strength, and so does sample
        // 7440.
        const double ramp = std::min({n / 480.0, (probeToneFrames - n) / 480.0, 1.0});
        const double t = double(n) / probeToneRate;
        samples[std::size_t(n)] =
            float(0.1 * (std::sin(2 * std::numbers::pi * low * t) + std::sin(2 * std::numbers::pi * high * t)) * ramp);
    }
    return samples;
}

std::optional<QByteArray> probePicture(int width, int height, const ProbePattern& pattern)
{
    if (width < 16 || height < 16 || width % 2 != 0 || height % 2 != 0) return std::nullopt;
    // Filled with 128 up front, so the chroma half needs no further work; the loop overwrites just
    // the luma.
    QByteArray picture(qsizetype(width) * height * 3 / 2, char(128));
    auto* luma = reinterpret_cast<unsigned char*>(picture.data());
    for (int y = 0; y < height; ++y) {
        const int row = y * 5 / height;
        unsigned char* line = luma + qsizetype(y) * width;
        for (int i = 0; i < 5; ++i) {
            // Rounds up, which matches the split that y * 5 / height gives the rows. A width of 16
            // has edges at 0, 4, 7, 10, 13 and 16.
            const int from = (width * i + 4) / 5;
            const int to = (width * (i + 1) + 4) / 5;
            std::fill(line + from, line + to, pattern.tiles[std::size_t(row * 5 + i)] ? 235 : 16);
        }
    }
    return picture;
}

bool ProbeDetector::matches(const unsigned char* luma, int width, int height, int stride, int step,
                            const ProbePattern& pattern)
{
    if (!luma || width < 16 || height < 16) return false;
    std::array<bool, 25> seen{};
    for (int r = 0; r < 5; ++r) {
        // Tile centres lie farthest from the edges that scaling and compression blur. A height of
        // 720 is read at rows 72, 216, 360, 504 and 648.
        const int y = height * (2 * r + 1) / 10;
        for (int c = 0; c < 5; ++c) {
            const int x = width * (2 * c + 1) / 10;
            const unsigned char v = luma[qsizetype(y) * stride + qsizetype(x) * step];
            // Neither clearly black nor clearly white: not the card.
            if (v >= 48 && v <= 200) return false;
            seen[std::size_t(r * 5 + c)] = v > 200;
        }
    }
    const auto& t = pattern.tiles;
    const auto holds = [&](auto tileAt) {
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < 5; ++c)
                if (seen[std::size_t(r * 5 + c)] != t[std::size_t(tileAt(r, c))]) return false;
        return true;
    };
    // Each mapping gives the card's tile expected at a seen position: as sent, turned clockwise,
    // upside down, turned anticlockwise. In the second, the top left shows tile 20, the card's
    // bottom left. Mirrored cards aren't tried.
    return holds([](int r, int c) { return r * 5 + c; }) || holds([](int r, int c) { return (4 - c) * 5 + r; }) ||
           holds([](int r, int c) { return (4 - r) * 5 + (4 - c); }) ||
           holds([](int r, int c) { return c * 5 + (4 - r); });
}

std::optional<bool> ProbeDetector::carriesBeep(const float* samples, int count, int sampleRate, double low, double high)
{
    const int n = std::min(sampleRate / 100, count);
    if (!samples || n < 32) return std::nullopt;
    double energy = 0;
    for (int k = 0; k < n; ++k)
        energy += double(samples[k]) * samples[k];
    // An RMS of 0.002 or less counts as no beep; the beep as generated has about 0.1.
    if (energy <= 0.000004 * n) return false;
    // Relative to the buffer's energy, so volume cancels out. Two clean, equal tones each reach
    // about 0.25 · n · energy, roughly three times this floor; a single tone fails the other test.
    const double floor = 0.085 * n * energy;
    return goertzel(samples, n, low, sampleRate) > floor && goertzel(samples, n, high, sampleRate) > floor;
}

bool ProbeDetector::seeFrame(const unsigned char* luma, int width, int height, int stride, int step)
{
    const std::lock_guard lock(mutex_);
    if (foundVideo_ || !matches(luma, width, height, stride, step, pattern_)) return false;
    foundVideo_ = true;
    return true;
}

std::optional<double> ProbeDetector::hearAudio(const float* samples, int count, int sampleRate, double at)
{
    const std::lock_guard lock(mutex_);
    if (foundAudio_) return std::nullopt;
    const std::optional<bool> beep = carriesBeep(samples, count, sampleRate, pattern_.low, pattern_.high);
    // Too short to tell: the candidate stays as it was.
    if (!beep) return std::nullopt;
    if (!*beep) {
        candidateAudio_.reset();
        return std::nullopt;
    }
    // A second beep that comes too late becomes the new first. With beeps at 1.00, 1.10 and 1.12,
    // the last one confirms and 1.10 is returned.
    if (!candidateAudio_ || at - *candidateAudio_ > beepPairing) {
        candidateAudio_ = at;
        return std::nullopt;
    }
    foundAudio_ = true;
    return candidateAudio_;
}

bool ProbeDetector::foundVideo() const
{
    const std::lock_guard lock(mutex_);
    return foundVideo_;
}

bool ProbeDetector::foundAudio() const
{
    const std::lock_guard lock(mutex_);
    return foundAudio_;
}

} // namespace zelvo
