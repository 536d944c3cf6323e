#pragma once

// The media test's two tools in the media: the card that stands in for this device's camera while
// it answers a peer's test, and the watch that looks for a peer's card and beep in what arrives
// from it. Both run on the media's streaming threads and reach the rest only through the actions
// they are given, which must hand their work to the main thread.

#include <QByteArray>
#include <QSize>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

#include "ZelvoChat/Calls/ProbePattern.h"
#include "ZelvoChat/Platform/CallMediaTaps.h"

namespace zelvo {

class ProbeCard final : public CameraPictureOverride {
public:
    // `firstFrame` runs once, on the capture thread, when the first picture shows the card.
    ProbeCard(ProbePattern pattern, std::function<void()> firstFrame);

    // Draws the card over the picture; a size the card cannot be drawn at (odd, or under 16
    // pixels) leaves it as it was. The card is drawn once per picture size.
    bool draw(const Planes& picture) override;
    bool played() const;

private:
    const ProbePattern pattern_;
    std::function<void()> firstFrame_;
    mutable std::mutex mutex_;
    QSize size_;
    std::optional<QByteArray> picture_;
    bool played_ = false;
};

// Watches a peer's decoded pictures (when `pictures`) and sound (when `sound`) for a pattern, and
// tells each medium's first sighting once, with how long ago it was seen by the machine's clock
// (the main thread takes it a little later).
class ProbeWatch final : public ReceivedMediaWatcher {
public:
    enum class Medium {
        audio,
        video,
    };
    using Seen = std::function<void(Medium medium, std::chrono::steady_clock::time_point at)>;
    ProbeWatch(ProbePattern pattern, bool pictures, bool sound, Seen seen);

    void seePicture(const unsigned char* luma, int width, int height, int stride, int step) override;
    void hearSound(const float* samples, int count, int sampleRate) override;

private:
    ProbeDetector detector_;
    const bool pictures_;
    const bool sound_;
    Seen seen_;
};

} // namespace zelvo
