#pragma once

// Pictures as files and peers send them: an image encoded in a format, in memory.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>

namespace parlume::testing {

inline QByteArray encodedImage(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.write(image);
    return bytes;
}

// A plain PNG of that size.
inline QByteArray png(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return encodedImage(image, "png");
}

} // namespace parlume::testing
