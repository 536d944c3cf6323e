#include <gtest/gtest.h>

#include "ParlumeCore/Attachments/ImageAspect.h"

#include <QByteArray>

#include <optional>

using namespace parlume;

namespace {

QByteArray be16(unsigned v)
{
    return QByteArray::fromHex(QByteArray::number(v, 16).rightJustified(4, '0'));
}
QByteArray be32(unsigned v)
{
    return QByteArray::fromHex(QByteArray::number(v, 16).rightJustified(8, '0'));
}
QByteArray le(unsigned v, int bytes)
{
    QByteArray out;
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

// The image directory of an EXIF block holding one orientation tag, big- or little-endian.
QByteArray tiff(int orientation, bool bigEndian = true)
{
    if (bigEndian)
        return QByteArray("MM\0*", 4) + be32(8) + be16(1) + be16(0x0112) + be16(3) + be32(1) + be16(orientation) +
               be16(0) + be32(0);
    return QByteArray("II*\0", 4) + le(8, 4) + le(1, 2) + le(0x0112, 2) + le(3, 2) + le(1, 4) + le(orientation, 2) +
           le(0, 2) + le(0, 4);
}

QByteArray jpeg(unsigned width, unsigned height, std::optional<int> orientation, bool bigEndian = true)
{
    QByteArray bytes = QByteArray::fromHex("FFD8");
    // A JFIF segment first, as cameras and editors write it.
    bytes += QByteArray::fromHex("FFE000104A46494600010100000100010000");
    if (orientation) {
        const QByteArray exif = QByteArray("Exif\0\0", 6) + tiff(*orientation, bigEndian);
        bytes += QByteArray::fromHex("FFE1") + be16(exif.size() + 2) + exif;
    }
    bytes += QByteArray::fromHex("FFC00011") + QByteArray(1, 8) + be16(height) + be16(width) +
             QByteArray::fromHex("03012200021101031101");
    bytes += QByteArray::fromHex("FFDA000C03010002110311003F00") + QByteArray(16, 'x');
    return bytes;
}

QByteArray pngChunk(const char* type, const QByteArray& data)
{
    return be32(data.size()) + type + data + be32(0);
}

QByteArray png(unsigned width, unsigned height, std::optional<int> orientation = std::nullopt)
{
    QByteArray bytes = QByteArray::fromHex("89504E470D0A1A0A");
    bytes += pngChunk("IHDR", be32(width) + be32(height) + QByteArray::fromHex("0806000000"));
    if (orientation) bytes += pngChunk("eXIf", tiff(*orientation));
    bytes += pngChunk("IDAT", QByteArray(10, 'z'));
    return bytes;
}

QByteArray webp(const char* chunk, const QByteArray& data)
{
    const QByteArray body = QByteArray("WEBP") + chunk + le(data.size(), 4) + data;
    return QByteArray("RIFF") + le(body.size(), 4) + body;
}

} // namespace

TEST(ImageAspectTest, DisplayedAspectOfCommonFormats)
{
    struct Case {
        const char* what;
        QByteArray bytes;
        std::optional<double> aspect;
    };
    const std::vector<Case> cases = {
        {"jpeg turned a quarter (6)", jpeg(4000, 3000, 6), 0.75},
        {"jpeg turned a quarter (8)", jpeg(4000, 3000, 8), 0.75},
        {"jpeg mirrored and turned (5)", jpeg(4000, 3000, 5, false), 0.75},
        {"jpeg upside down (3)", jpeg(4000, 3000, 3), 4000.0 / 3000.0},
        {"jpeg little-endian, upright", jpeg(4000, 3000, 1, false), 4000.0 / 3000.0},
        {"jpeg without exif", jpeg(1200, 1600, std::nullopt), 0.75},
        {"jpeg with an orientation out of range", jpeg(4000, 3000, 9), 4000.0 / 3000.0},
        {"png", png(300, 200), 1.5},
        {"png with exif orientation", png(300, 200, 6), 200.0 / 300.0},
        {"gif", QByteArray("GIF89a") + le(10, 2) + le(20, 2) + QByteArray(8, '\0'), 0.5},
        {"webp lossy",
         webp("VP8 ", QByteArray::fromHex("000000"
                                          "9D012A") +
                          le(640, 2) + le(480, 2)),
         640.0 / 480.0},
        {"webp lossless", webp("VP8L", QByteArray::fromHex("2F") + le((99) | (49u << 14), 4)), 2.0},
        {"webp extended", webp("VP8X", QByteArray(4, '\0') + le(1919, 3) + le(1079, 3)), 1920.0 / 1080.0},
        {"widest allowed", png(1000, 1), 1000.0},
        {"too wide", png(1001, 1), std::nullopt},
        {"too tall", png(1, 2000), std::nullopt},
        {"no pixels", png(0, 10), std::nullopt},
        {"jpeg without size", jpeg(0, 100, 1), std::nullopt},
        {"not a picture", QByteArray("%PDF-1.7 ..."), std::nullopt},
        {"empty", QByteArray(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto aspect = imageAspect(c.bytes);
        ASSERT_EQ(aspect.has_value(), c.aspect.has_value());
        if (aspect) {
            EXPECT_DOUBLE_EQ(*aspect, *c.aspect);
        }
    }
}

TEST(ImageAspectTest, CutOrDamagedHeadersGiveNoAspectAndReadNothingBeyondTheBytes)
{
    // Every prefix, and every byte changed in turn: the reader may answer or not, but only from
    // the bytes it was given (the sanitiser build checks the reads).
    for (const QByteArray& picture :
         {jpeg(4000, 3000, 6), png(300, 200, 6), webp("VP8X", QByteArray(4, '\0') + le(1919, 3) + le(1079, 3))}) {
        for (qsizetype length = 0; length < picture.size(); ++length) {
            const QByteArray cut = picture.left(length);
            const auto properties = imageProperties(QByteArrayView(cut.constData(), length));
            if (properties) {
                EXPECT_GT(properties->pixelWidth, 0);
            }
        }
        for (qsizetype at = 0; at < picture.size(); ++at) {
            QByteArray damaged = picture;
            damaged[at] = static_cast<char>(0xFF);
            (void)imageAspect(damaged);
        }
    }
    EXPECT_FALSE(imageAspect(jpeg(4000, 3000, 6).left(40))) << "the frame header is cut off";
}
