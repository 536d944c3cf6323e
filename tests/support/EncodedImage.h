#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

namespace parlume::testing {

// `image` in a file format Qt writes ("png", "jpeg", "bmp", ...); empty when it cannot.
inline QByteArray encodedImage(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format)) return {};
    return bytes;
}

// A picture of one colour, as a sender's avatar would come.
inline QByteArray encodedImage(int width, int height, const char* format, QColor colour = QColor(20, 120, 200))
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    return encodedImage(image, format);
}

} // namespace parlume::testing
