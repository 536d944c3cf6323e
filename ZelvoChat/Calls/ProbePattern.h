#pragma once

// What a media test between two participants sends and looks for, all derived from the test's id:
// a card of 5 × 5 black or white tiles that stands in for the camera picture, and a beep of two
// tones mixed into the microphone. The return variant (the card and the beep the peer answers
// with) and the departure variant (the tester's own beep) share the tiles; their tones lie in
// ranges that do not overlap, so that neither side mistakes its own beep for the other's.

#include <QByteArray>
#include <QUuid>

#include <array>
#include <mutex>
#include <optional>
#include <vector>

namespace zelvo {

struct ProbePattern {
    enum class Variant {
        back,
        departure,
    };
    // Row by row from the top left, 5 a row; true is a white tile.
    std::array<bool, 25> tiles{};
    double low = 0;
    double high = 0;

    ProbePattern() = default;
    ProbePattern(const QUuid& id, Variant variant);
    bool operator==(const ProbePattern&) const = default;
};

// The beep: 160 ms of both tones at 48 kHz, mono, a tenth of full scale each, with a 10 ms linear
// rise and fall.
std::vector<float> probeToneSamples(double low, double high);
inline constexpr int probeToneRate = 48000;
inline constexpr int probeToneFrames = 7680;

// The card as an NV12 picture of `width` × `height` (the luma plane, then the interleaved chroma
// plane, grey), in video range; none unless both sides are even and at least 16.
std::optional<QByteArray> probePicture(int width, int height, const ProbePattern& pattern);

// Looks for the card in received pictures and for the beep in received sound, each medium found
// once. The hooks run on the media's threads and may be called from several at once.
class ProbeDetector {
public:
    explicit ProbeDetector(ProbePattern pattern) : pattern_(pattern) {}

    // Whether a luma plane shows the card: its 25 tile centres all clearly black or white, as sent
    // or turned by a quarter, a half or three quarters. `step` is the distance between two
    // pixels' luma bytes (1 for a planar picture, 4 for the green of BGRA). Reads 25 bytes.
    static bool matches(const unsigned char* luma, int width, int height, int stride, int step,
                        const ProbePattern& pattern);
    // Whether the first 10 ms of a buffer carry both tones (at most `count` samples are read);
    // none when the buffer is too short to say (under 32 samples).
    static std::optional<bool> carriesBeep(const float* samples, int count, int sampleRate, double low, double high);

    // A received picture: true the first time one shows the card.
    bool seeFrame(const unsigned char* luma, int width, int height, int stride, int step);
    // A received sound buffer arriving at `at` (seconds, monotonic): the arrival of the first of two beep buffers
    // within 0.08 s of each other, once; a buffer without the beep forgets the first.
    std::optional<double> hearAudio(const float* samples, int count, int sampleRate, double at);

    bool foundVideo() const;
    bool foundAudio() const;

    // A second beep buffer must follow the first within this, in seconds.
    static constexpr double beepPairing = 0.08;

private:
    const ProbePattern pattern_;
    mutable std::mutex mutex_;
    bool foundVideo_ = false;
    bool foundAudio_ = false;
    std::optional<double> candidateAudio_;
};

} // namespace zelvo
