/*
 * Turns a video frame into an upright QImage by one of two routes. Packed RGB is wrapped where it
 * lies, while I420 and NV12 go through libyuv into new memory; both then pass through the same
 * mirroring and turning step. Either route answers with a null image for a layout it does not
 * take, so a caller can try one after the other.
 */
#include "ZelvoChat/Attachments/VideoFrameImage.h"

#include <QTransform>
#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <utility>

#include <libyuv/convert_argb.h>

namespace zelvo {

namespace {

QImage upright(QImage image, const QVideoFrame& frame)
{
    // The mirroring must come before the turn: at 90° the opposite order gives a picture upside
    // down from this one. Either step makes a new image, which no longer reads the frame's memory.
    if (frame.mirrored()) image = image.mirrored(true, false);
    if (frame.rotationAngle() != QVideoFrame::Rotation0)
        image = image.transformed(QTransform().rotate(double(frame.rotationAngle())));
    return image;
}

} // namespace

QImage uprightImage(const QVideoFrame& frame)
{
    const QImage::Format format = QVideoFrameFormat::imageFormatFromPixelFormat(frame.pixelFormat());
    if (!frame.isValid() || format == QImage::Format_Invalid) return {};
    // This copy shares the frame's pixels and lives on the heap because the image may outlast this
    // call.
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
    return upright(std::move(image), frame);
}

QImage convertedPlanarImage(const QVideoFrame& frame)
{
    const QVideoFrameFormat::PixelFormat layout = frame.pixelFormat();
    if (!frame.isValid() || (layout != QVideoFrameFormat::Format_YUV420P && layout != QVideoFrameFormat::Format_NV12))
        return {};
    QVideoFrame mapped(frame);
    if (!mapped.map(QVideoFrame::ReadOnly)) return {};
    // Qt's 32-bit layout is libyuv's ARGB (blue first in memory) on this little-endian machine.
    QImage image(mapped.width(), mapped.height(), QImage::Format_RGB32);
    // Stays -1 when the image could not be allocated or the plane count does not fit the layout;
    // libyuv answers 0 on success.
    int failed = -1;
    if (!image.isNull() && layout == QVideoFrameFormat::Format_YUV420P && mapped.planeCount() == 3) {
        failed = libyuv::I420ToARGB(mapped.bits(0), mapped.bytesPerLine(0), mapped.bits(1), mapped.bytesPerLine(1),
                                    mapped.bits(2), mapped.bytesPerLine(2), image.bits(), int(image.bytesPerLine()),
                                    image.width(), image.height());
    } else if (!image.isNull() && layout == QVideoFrameFormat::Format_NV12 && mapped.planeCount() == 2) {
        // NV12 keeps both colour components interleaved in its second plane, hence two planes here
        // against three for I420.
        failed = libyuv::NV12ToARGB(mapped.bits(0), mapped.bytesPerLine(0), mapped.bits(1), mapped.bytesPerLine(1),
                                    image.bits(), int(image.bytesPerLine()), image.width(), image.height());
    }
    mapped.unmap();
    if (failed != 0) return {};
    return upright(std::move(image), frame);
}

} // namespace zelvo
