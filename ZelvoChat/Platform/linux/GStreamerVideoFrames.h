#pragma once

// What a video file says of itself, read with GStreamer: its length, and its first frame turned
// upright by the orientation the file carries, at most `maxPixels` on its longer side. Reads only
// the container's header and the first frame. Safe off the main thread.

#include <QImage>
#include <QString>

#include <optional>

namespace zelvo {

struct VideoFacts {
    // Seconds; none when the length cannot be read.
    std::optional<double> seconds;
    // None when no frame could be decoded, or none was asked for.
    std::optional<QImage> firstFrame;
};

VideoFacts readVideoFacts(const QString& path, bool withFrame, int maxPixels);

} // namespace zelvo
