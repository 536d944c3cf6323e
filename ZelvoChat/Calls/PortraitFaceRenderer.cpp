/*
 * Frames come in through offer(), which asks take() for the single analysis slot and, if it gets
 * it, queues a job on a one-thread pool. That job makes the upright image, shrinks it to a small
 * grey copy, runs the detector and feeds the boxes to FaceTrack, whose smoothed centre goes out
 * through the callback. The slot opens again only after that. The layout function is separate and
 * pure: it turns a sample and a tile size into the video's size and pan.
 */
#include "ZelvoChat/Calls/PortraitFaceRenderer.h"

#include <QThread>

#include <libyuv/convert_from_argb.h>
#include <libyuv/scale_argb.h>

#include <algorithm>
#include <cmath>

#include "ParlumeCore/Async/ContinuousClock.h"
#include "ZelvoChat/Calls/CameraArrivalEffect.h"

namespace zelvo {

namespace portrait {

Layout layout(QSizeF tile, const Sample& sample, bool mirrored)
{
    const double w = std::max(0.0, tile.width());
    const double h = std::max(0.0, tile.height());
    // FaceTrack::see divides by the frame's height unchecked, so an infinite or undefined aspect
    // is caught here.
    const double a = std::isfinite(sample.aspect) && sample.aspect > 0 ? sample.aspect : 16.0 / 9.0;
    // For a 90 × 160 tile and a 16:9 sample, cw is 284.4 and ch 160, so spareX is 97.2 and spareY
    // 0. A face at x = 0.7 gives an offset of -56.9; one at 0.9 would give -113.8 and is held at
    // -97.2.
    const double cw = std::max(w, a * h);
    const double ch = a > 0 ? cw / a : h;
    const double x = mirrored ? 1 - sample.center.x() : sample.center.x();
    const double y = sample.center.y();
    const double spareX = std::max(0.0, (cw - w) / 2);
    const double spareY = std::max(0.0, (ch - h) / 2);
    return {QSizeF(cw, ch),
            QPointF(std::clamp((0.5 - x) * cw, -spareX, spareX), std::clamp((0.45 - y) * ch, -spareY, spareY))};
}

Sample FaceTrack::see(QSizeF frame, const std::vector<QRectF>& faces)
{
    const QRectF* largest = nullptr;
    for (const QRectF& face : faces) {
        const double area = face.width() * face.height();
        // Empty or non-finite boxes are passed over; between equal areas the earlier box wins.
        if (!std::isfinite(area) || area <= 0) continue;
        if (!largest || area > largest->width() * largest->height()) largest = &face;
    }
    if (largest) {
        const QPointF m = largest->center();
        // A face that moves from 0.5 to 0.9 puts the centre at 0.76, then 0.851, so it closes 65 %
        // of the gap at each analysis.
        center_ = 0.35 * center_ + 0.65 * QPointF(std::clamp(m.x(), 0.0, 1.0), std::clamp(m.y(), 0.0, 1.0));
        missed_ = 0;
    } else if (++missed_ > missesBeforeCentre) {
        // The first four misses keep the last centre; the fifth jumps to the middle without
        // smoothing.
        center_ = {0.5, 0.5};
    }
    return {frame.width() / frame.height(), center_};
}

} // namespace portrait

PortraitFaceRenderer::PortraitFaceRenderer(const parlume::ContinuousClock& clock, FaceDetector detector,
                                           Deliver deliver)
    : clock_(clock), detector_(std::move(detector)), deliver_(std::move(deliver))
{
    worker_.setObjectName(QStringLiteral("fr.parlume.pip-face"));
    // One thread keeps analyses in sequence, which lets them use track_ without a lock.
    worker_.setMaxThreadCount(1);
    worker_.setThreadPriority(QThread::LowPriority);
}

PortraitFaceRenderer::~PortraitFaceRenderer()
{
    worker_.waitForDone();
}

bool PortraitFaceRenderer::take()
{
    const std::chrono::nanoseconds now = clock_.now();
    const std::lock_guard hold(lock_);
    // The interval runs from the last frame taken, not from the end of its analysis, and a refused
    // frame doesn't restart it.
    if (busy_ || (lastTaken_ && now - *lastTaken_ < interval)) return false;
    busy_ = true;
    lastTaken_ = now;
    return true;
}

bool PortraitFaceRenderer::offer(const QVideoFrame& frame)
{
    if (!take()) return false;
    // The frame is shared, not copied: its pixels are read on the worker.
    run([frame] { return uprightImage(frame); });
    return true;
}

bool PortraitFaceRenderer::offer(QImage upright)
{
    if (!take()) return false;
    run([upright = std::move(upright)] { return upright; });
    return true;
}

void PortraitFaceRenderer::run(std::function<QImage()> upright)
{
    worker_.start([this, upright = std::move(upright)] {
        const std::optional<portrait::Sample> sample = analyse(upright());
        // Called without the lock but before busy_ falls, so an offer made from the callback is
        // refused rather than deadlocked. The callback must not call waitForAnalysis(), which
        // would wait for its own job.
        if (sample && deliver_) deliver_(*sample);
        const std::lock_guard hold(lock_);
        busy_ = false;
    });
}

void PortraitFaceRenderer::waitForAnalysis()
{
    worker_.waitForDone();
}

QImage PortraitFaceRenderer::detectorCopy(const QImage& upright)
{
    if (upright.isNull()) return {};
    const QImage source = upright.convertToFormat(QImage::Format_RGB32);
    // Never enlarges: 1280 × 720 gives 0.3 and a 384 × 216 copy, while 320 × 240 keeps its size.
    const double s = std::min(1.0, double(longerSide) / std::max(source.width(), source.height()));
    // Keeps a very thin picture from rounding to a side of 0.
    const int w = std::max(1, int(std::lround(source.width() * s)));
    const int h = std::max(1, int(std::lround(source.height() * s)));
    // Qt's 32-bit layout is libyuv's ARGB (blue first in memory) on this little-endian machine.
    QImage scaled(w, h, QImage::Format_RGB32);
    libyuv::ARGBScale(source.constBits(), int(source.bytesPerLine()), source.width(), source.height(), scaled.bits(),
                      int(scaled.bytesPerLine()), w, h, libyuv::kFilterBox);
    QImage grey(w, h, QImage::Format_Grayscale8);
    libyuv::ARGBToJ400(scaled.constBits(), int(scaled.bytesPerLine()), grey.bits(), int(grey.bytesPerLine()), w, h);
    return grey;
}

std::optional<portrait::Sample> PortraitFaceRenderer::analyse(const QImage& upright)
{
    if (upright.isNull() || upright.width() <= 0 || upright.height() <= 0) return std::nullopt;
    const QImage grey = detectorCopy(upright);
    std::vector<QRectF> faces = detector_ ? detector_(grey) : std::vector<QRectF>{};
    // Dividing by the copy's own size gives fractions that hold for the full picture too.
    for (QRectF& face : faces)
        face = QRectF(face.x() / grey.width(), face.y() / grey.height(), face.width() / grey.width(),
                      face.height() / grey.height());
    return track_.see(upright.size(), faces);
}

} // namespace zelvo
