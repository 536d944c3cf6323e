#pragma once

// A portrait tile is narrower than the camera picture it shows: rather than bars or the middle of
// the picture, it fills itself with the video and pans it so that the largest face stays in view.
// Here are the pan, the face's smoothed position, and the renderer that looks for faces four times
// a second at most, on a small copy of the frame, off the thread that hands the frames over.

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QThreadPool>
#include <QVideoFrame>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace parlume {
class ContinuousClock;
}

namespace zelvo {

namespace portrait {

// What the last analysis left: the upright frame's width over its height, and where to centre
// the video, as fractions of the frame from its top-left corner.
struct Sample {
    double aspect = 16.0 / 9.0;
    QPointF center{0.5, 0.5};
    bool operator==(const Sample&) const = default;
};

// The video's size in a tile of `tile` (it always covers the whole tile) and its offset from the
// tile's centre, growing rightwards and downwards: the face on the tile's vertical middle line and
// 5 % of the video's height above its horizontal one, never so far that an edge of the picture
// comes inside the tile.
struct Layout {
    QSizeF content;
    QPointF offset;
};
Layout layout(QSizeF tile, const Sample& sample, bool mirrored);

// Follows the largest face of each analysis, smoothed; five analyses in a row without a face go
// back to the middle.
class FaceTrack {
public:
    // The faces found in a frame of `frame` pixels, as boxes in fractions of it (top-left origin).
    Sample see(QSizeF frame, const std::vector<QRectF>& faces);

    static constexpr int missesBeforeCentre = 4;

private:
    QPointF center_{0.5, 0.5};
    int missed_ = 0;
};

} // namespace portrait

// Faces in a grey picture (one byte a pixel), as boxes in its pixels, in the detector's order.
using FaceDetector = std::function<std::vector<QRectF>(const QImage& grey)>;
// The frontal face detector of gradient histograms, built in: no model file.
FaceDetector frontalFaceDetector();

// Takes frames from the view's thread, never waiting there: a frame is dropped while an analysis is
// queued or running, or less than a quarter of a second after the last one taken. The analysis
// runs on a low-priority worker of its own and hands each sample to `deliver` there.
class PortraitFaceRenderer {
public:
    static constexpr std::chrono::milliseconds interval{250};
    // The longer side of the copy the detector sees, whatever size the peer sends.
    static constexpr int longerSide = 384;

    using Deliver = std::function<void(portrait::Sample)>;
    PortraitFaceRenderer(const parlume::ContinuousClock& clock, FaceDetector detector, Deliver deliver);
    // Waits for the analysis in flight: nothing is delivered afterwards.
    ~PortraitFaceRenderer();
    PortraitFaceRenderer(const PortraitFaceRenderer&) = delete;
    PortraitFaceRenderer& operator=(const PortraitFaceRenderer&) = delete;

    // Whether the frame was taken for an analysis.
    bool offer(const QVideoFrame& frame);
    // Takes an upright picture as a frame would be: for the tests and the benchmark, which have no
    // media frames.
    bool offer(QImage upright);
    // One analysis of an upright picture, as the worker runs it: the sample, or none for a picture
    // without a size.
    std::optional<portrait::Sample> analyse(const QImage& upright);
    // Waits until the analysis in flight has delivered.
    void waitForAnalysis();

    // The picture scaled so that its longer side is at most `longerSide`, in grey.
    static QImage detectorCopy(const QImage& upright);

private:
    bool take();
    void run(std::function<QImage()> upright);

    const parlume::ContinuousClock& clock_;
    FaceDetector detector_;
    Deliver deliver_;
    std::mutex lock_;
    bool busy_ = false;
    std::optional<std::chrono::nanoseconds> lastTaken_;
    // Touched on the worker only.
    portrait::FaceTrack track_;
    QThreadPool worker_;
};

} // namespace zelvo
