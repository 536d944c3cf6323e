/*
 * Pans a tile's video after the samples that a renderer derives from the camera's frames. The sink
 * offers each frame to the renderer, whose callback leaves a sample in pending_ under sampleLock_
 * and queues takeSample. That runs on the GUI thread, keeps the sample and calls relayout, which
 * also follows changes of size and mirroring.
 */
#include "ZelvoChat/Calls/FloatingPortraitVideo.h"

#include <QMutexLocker>

#include "ParlumeCore/Async/ContinuousClock.h"

namespace zelvo {

FloatingPortraitVideo::FloatingPortraitVideo(QQuickItem* parent) : QQuickItem(parent), renderer_(makeRenderer())
{
    // Most frames are dropped before their pixels are read.
    connect(&sink_, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
        if (renderer_) renderer_->offer(frame);
    });
    relayout();
}

std::unique_ptr<PortraitFaceRenderer> FloatingPortraitVideo::makeRenderer()
{
    return std::make_unique<PortraitFaceRenderer>(
        parlume::ContinuousClock::system(), frontalFaceDetector(), [this](portrait::Sample sample) {
            bool wake = false;
            {
                const QMutexLocker hold(&sampleLock_);
                // A filled slot means that a takeSample is already queued. If three samples arrive
                // before the GUI thread gets there, one call is queued and it takes the third.
                wake = !pending_;
                pending_ = sample;
            }
            // Dropped with the item if it goes first; the renderer's end waits for this call.
            if (wake) QMetaObject::invokeMethod(this, &FloatingPortraitVideo::takeSample, Qt::QueuedConnection);
        });
}

void FloatingPortraitVideo::restart()
{
    // The old renderer goes before the slot is cleared; otherwise its callback could still leave a
    // sample of the previous camera there.
    renderer_.reset();
    {
        const QMutexLocker hold(&sampleLock_);
        pending_.reset();
    }
    sample_ = {};
    renderer_ = makeRenderer();
    relayout();
}

FloatingPortraitVideo::~FloatingPortraitVideo()
{
    renderer_.reset();
}

void FloatingPortraitVideo::setMirrored(bool mirrored)
{
    if (mirrored == mirrored_) return;
    mirrored_ = mirrored;
    Q_EMIT mirroredChanged();
    relayout();
}

void FloatingPortraitVideo::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) relayout();
}

void FloatingPortraitVideo::takeSample()
{
    std::optional<portrait::Sample> sample;
    {
        const QMutexLocker hold(&sampleLock_);
        sample = std::exchange(pending_, std::nullopt);
    }
    // An empty slot is normal: restart may have cleared it after this call was queued.
    if (!sample || *sample == sample_) return;
    sample_ = *sample;
    relayout();
}

void FloatingPortraitVideo::relayout()
{
    layout_ = portrait::layout(size(), sample_, mirrored_);
    Q_EMIT layoutChanged();
}

} // namespace zelvo

#include "moc_FloatingPortraitVideo.cpp"
