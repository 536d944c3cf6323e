#include "ZelvoChat/Attachments/VideoFrameImage.h"

#include <QTransform>
#include <QVideoFrame>
#include <QVideoFrameFormat>

namespace zelvo {

QImage uprightImage(const QVideoFrame& frame)
{
    const QImage::Format format = QVideoFrameFormat::imageFormatFromPixelFormat(frame.pixelFormat());
    if (!frame.isValid() || format == QImage::Format_Invalid) return {};
    auto* mapped = new QVideoFrame(frame);
    if (!mapped->map(QVideoFrame::ReadOnly)) {
        delete mapped;
        return {};
    }
    // The image holds the mapped frame and gives it back when its last copy goes, on whichever
    // thread that is.
    QImage image(
        static_cast<const uchar*>(mapped->bits(0)), mapped->width(), mapped->height(), mapped->bytesPerLine(0), format,
        [](void* held) {
            auto* heldFrame = static_cast<QVideoFrame*>(held);
            heldFrame->unmap();
            delete heldFrame;
        },
        mapped);
    if (image.isNull()) return {};
    if (frame.mirrored()) image = image.mirrored(true, false);
    if (frame.rotationAngle() != QVideoFrame::Rotation0)
        image = image.transformed(QTransform().rotate(double(frame.rotationAngle())));
    return image;
}

} // namespace zelvo
