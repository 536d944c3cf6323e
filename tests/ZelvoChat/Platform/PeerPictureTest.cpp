// Pictures from peers: the accepted formats decode, scaled down to 512 pixels at most (or the side
// asked for); other formats, damaged bytes and headers that announce a giant picture give nothing.

#include "ZelvoChat/Platform/PeerPicture.h"

#include <gtest/gtest.h>

#include <QtEndian>

#include "support/EncodedImage.h"

namespace {

QByteArray encoded(QSize size, const char* format)
{
    return parlume::testing::encodedImage(size.width(), size.height(), format);
}

// A PNG whose header announces `side` pixels a side (its checksum made to match), with no pixels.
QByteArray pngAnnouncing(quint32 side)
{
    QByteArray bytes = encoded({1, 1}, "png");
    qToBigEndian(side, bytes.data() + 16);
    qToBigEndian(side, bytes.data() + 20);
    // The IHDR chunk's CRC covers its type and data (bytes 12 to 28).
    quint32 crc = 0xffffffff;
    for (int i = 12; i < 29; ++i) {
        crc ^= quint8(bytes[i]);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320 & (0 - (crc & 1)));
    }
    qToBigEndian(crc ^ 0xffffffff, bytes.data() + 29);
    return bytes.left(33) + QByteArray::fromHex("0000000049454e44ae426082");
}

} // namespace

TEST(PeerPictureTest, AcceptedFormatsScaledAndTheRestRefused)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        QSize size; // empty: refused
    };
    const QByteArray jpeg = encoded({96, 96}, "jpeg");
    const std::vector<Case> cases{
        {"a small JPEG", jpeg, {96, 96}},
        {"a wide PNG, scaled", encoded({2000, 1000}, "png"), {512, 256}},
        {"a tall JPEG, scaled", encoded({600, 1200}, "jpeg"), {256, 512}},
        {"a BMP", encoded({64, 64}, "bmp"), {64, 64}},
        {"a PPM", encoded({64, 64}, "ppm"), {}},
        {"a JPEG cut inside its header", jpeg.left(40), {}},
        {"bytes that are no picture", QByteArray("<svg xmlns='http://www.w3.org/2000/svg'/>"), {}},
        {"nothing", QByteArray(), {}},
        {"a header announcing 100,000 pixels a side", pngAnnouncing(100'000), {}},
        {"a header announcing 5,000 pixels a side", pngAnnouncing(5'000), {}},
    };
    for (const Case& c : cases) {
        const std::optional<QImage> image = zelvo::decodePeerPicture(c.bytes);
        EXPECT_EQ(!image, c.size.isEmpty()) << c.name;
        if (image) EXPECT_EQ(image->size(), c.size) << c.name;
    }
    EXPECT_EQ(zelvo::decodePeerPicture(encoded({2000, 1000}, "png"), 320)->size(), QSize(320, 160));
}
