#pragma once

// A pixel of a received picture, read from the frame's own bytes. QVideoFrame::toImage() draws
// the frame through the graphics stack, which on a machine without a GPU compiles its shaders at
// each call: a wait that reads a picture at every look spent minutes there under the sanitizers.

#include <QColor>
#include <QPoint>
#include <QVideoFrame>

namespace parlume::testing {

// The colour at `at` of `frame`, for the 32-bit formats the call media hands out; an invalid colour
// for a point outside the frame or a frame that does not map.
inline QColor framePixel(const QVideoFrame& received, QPoint at)
{
    QVideoFrame frame(received);
    if (!QRect(QPoint(0, 0), frame.size()).contains(at) || !frame.map(QVideoFrame::ReadOnly)) return {};
    const uchar* pixel = frame.bits(0) + at.y() * frame.bytesPerLine(0) + at.x() * 4;
    QColor colour;
    switch (frame.pixelFormat()) {
    case QVideoFrameFormat::Format_RGBX8888:
    case QVideoFrameFormat::Format_RGBA8888:
        colour = QColor(pixel[0], pixel[1], pixel[2]);
        break;
    case QVideoFrameFormat::Format_BGRX8888:
    case QVideoFrameFormat::Format_BGRA8888:
        colour = QColor(pixel[2], pixel[1], pixel[0]);
        break;
    default:
        frame.unmap();
        return frame.toImage().pixelColor(at);
    }
    frame.unmap();
    return colour;
}

} // namespace parlume::testing
