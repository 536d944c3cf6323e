#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

#include <vector>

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

// A camera photo's worth of gradients and edges, so that a decoder has a photo's work to do.
inline QImage photoLikeImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgb((x * 7 + y) % 256, (y * 3) % 256, ((x ^ y) * 5) % 256);
    }
    return image;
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

// An animated GIF of `frames.size()` frames of `width` × `height` pixels, each of one colour of a
// fixed table (0 red, 1 green, 2 blue, 3 white) and shown for `centiseconds`; Qt writes no GIF, so
// the file is made here. Each pixel follows a clear code, so every code keeps 3 bits.
inline QByteArray animatedGIF(quint16 width, quint16 height, const std::vector<int>& frames, quint16 centiseconds = 10)
{
    const auto littleEndian = [](quint16 value) {
        const char bytes[2] = {char(value & 0xff), char(value >> 8)};
        return QByteArray(bytes, 2);
    };
    const QByteArray size = littleEndian(width) + littleEndian(height);
    QByteArray gif = QByteArray("GIF89a") + size + QByteArray("\x81\x00\x00", 3) +
                     QByteArray("\xff\x00\x00\x00\xff\x00\x00\x00\xff\xff\xff\xff", 12);
    // Loops for ever.
    gif += QByteArray("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    for (const int colour : frames) {
        gif += QByteArray("\x21\xf9\x04\x00", 4) + littleEndian(centiseconds) + QByteArray("\x00\x00", 2);
        gif += QByteArray("\x2c\x00\x00\x00\x00", 5) + size + QByteArray("\x00\x02", 2);
        QByteArray codes;
        quint32 buffer = 0;
        int bits = 0;
        const auto put = [&](int code) {
            buffer |= quint32(code) << bits;
            bits += 3;
            while (bits >= 8) {
                codes += char(buffer & 0xff);
                buffer >>= 8;
                bits -= 8;
            }
        };
        for (int pixel = 0; pixel < int(width) * height; ++pixel) {
            put(4);
            put(colour);
        }
        put(5);
        if (bits > 0) codes += char(buffer & 0xff);
        for (qsizetype at = 0; at < codes.size(); at += 255) {
            const QByteArray block = codes.mid(at, 255);
            gif += char(block.size()) + block;
        }
        gif += '\0';
    }
    return gif + ';';
}

// Left half red, right half blue, 400 × 300, written sideways with the orientation tag a camera
// held upright records (turn a quarter to the right to show it); empty when it cannot be written.
inline QByteArray sidewaysJPEG()
{
    QImage sideways(400, 300, QImage::Format_RGB32);
    sideways.fill(Qt::blue);
    QPainter(&sideways).fillRect(0, 0, 200, 300, Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    if (!writer.write(sideways)) return {};
    return bytes;
}

} // namespace parlume::testing
