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

// The start of a PNG file that announces a `width` × `height` colour picture and holds no pixel:
// what a reader learns of its size before it decodes anything.
inline QByteArray pngAnnouncing(quint32 width, quint32 height)
{
    const auto crc = [](const QByteArray& bytes) {
        quint32 c = 0xffffffffu;
        for (const char byte : bytes) {
            c ^= quint8(byte);
            for (int k = 0; k < 8; ++k)
                c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
        }
        return c ^ 0xffffffffu;
    };
    const auto bigEndian = [](quint32 value) {
        QByteArray bytes(4, Qt::Uninitialized);
        for (int i = 0; i < 4; ++i)
            bytes[i] = char(value >> (24 - 8 * i));
        return bytes;
    };
    const auto chunk = [&](const char* type, const QByteArray& data) {
        const QByteArray typed = QByteArray(type) + data;
        return bigEndian(quint32(data.size())) + typed + bigEndian(crc(typed));
    };
    // 8 bits per channel, RGB, deflate, no filter, no interlace.
    const QByteArray header = bigEndian(width) + bigEndian(height) + QByteArray("\x08\x02\x00\x00\x00", 5);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IEND", {});
}

// A GIF whose screen and only frame announce `width` × `height` pixels and whose data is one pixel's:
// a reader that trusted the header would allocate the whole announced frame.
inline QByteArray gifAnnouncing(quint16 width, quint16 height)
{
    const auto littleEndian = [](quint16 value) {
        const char bytes[2] = {char(value & 0xff), char(value >> 8)};
        return QByteArray(bytes, 2);
    };
    const QByteArray size = littleEndian(width) + littleEndian(height);
    // A global table of two colours, one frame at the origin without a table of its own, and the
    // LZW data of a single pixel.
    return QByteArray("GIF89a") + size + QByteArray("\x80\x00\x00", 3) + QByteArray("\x00\x00\x00\xff\xff\xff", 6) +
           QByteArray("\x2c\x00\x00\x00\x00", 5) + size + QByteArray("\x00\x02\x02\x44\x01\x00\x3b", 7);
}

} // namespace parlume::testing
