#include "ZelvoChat/Attachments/VideoSinkView.h"

#include "ZelvoChat/Attachments/VideoFrameImage.h"

namespace zelvo {

VideoSinkView::VideoSinkView(QQuickItem* parent) : VideoFrameView(parent)
{
    connect(&sink_, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
        pending_ = frame;
        hasPending_ = true;
        // Read once a drawing, just before it.
        polish();
    });
    connect(this, &VideoFrameView::fillsItemChanged, this, &VideoSinkView::updateContentRect);
}

void VideoSinkView::updatePolish()
{
    if (!hasPending_) return;
    hasPending_ = false;
    const QVideoFrame frame = std::exchange(pending_, QVideoFrame());
    QImage image = frame.isValid() ? uprightImage(frame) : QImage();
    // A media player's planar pictures are converted here; any other layout by the toolkit.
    if (image.isNull() && frame.isValid()) image = convertedPlanarImage(frame);
    if (image.isNull() && frame.isValid()) image = frame.toImage();
    show(image);
    updateContentRect();
}

void VideoSinkView::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    VideoFrameView::geometryChange(newGeometry, oldGeometry);
    updateContentRect();
}

void VideoSinkView::updateContentRect()
{
    const QRectF rect = pictureRect();
    if (rect == contentRect_) return;
    contentRect_ = rect;
    Q_EMIT contentRectChanged();
}

} // namespace zelvo

#include "moc_VideoSinkView.cpp"
