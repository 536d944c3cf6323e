#include "ZelvoChat/Attachments/VideoSinkView.h"

#include "ZelvoChat/Attachments/VideoFrameImage.h"

namespace zelvo {

VideoSinkView::VideoSinkView(QQuickItem* parent) : VideoFrameView(parent)
{
    connect(&sink_, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
        pending_ = frame;
        hasPending_ = true;
        scheduleDrawing();
    });
    connect(this, &VideoFrameView::fillsItemChanged, this, &VideoSinkView::updateContentRect);
}

void VideoSinkView::scheduleDrawing()
{
    // A hidden view neither converts nor draws: it takes the newest picture when it shows again.
    if (!hasPending_ || !isVisible()) return;
    // Marked for drawing here, between drawings: the picture is read while polishing, just before
    // the next drawing, and a drawing asked for then (as showing it does) would come after that
    // one, a second frame of the same picture. Asked for now, it is the drawing under way.
    update();
    polish();
}

void VideoSinkView::itemChange(ItemChange change, const ItemChangeData& data)
{
    VideoFrameView::itemChange(change, data);
    if (change == ItemVisibleHasChanged && data.boolValue) scheduleDrawing();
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
