// A problem report's attachments: any picture becomes a bounded PNG, stepping its size down until
// it fits, a picture declaring more pixels than may be decoded is refused before any decoding, and
// a video is taken only in an accepted container and within its size.

#include "ZelvoChat/Reports/ReportAttachments.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "support/EncodedImage.h"

#include <random>

using zelvo::ReportImageError;
using zelvo::reportPNGData;
using zelvo::ReportVideoAttachment;

namespace {

QImage decodedPNG(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    return reader.read();
}

QImage gradient(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, 128));
    return image;
}

// Pixels no encoder can shrink: the PNG of a side of n pixels takes about 3·n² bytes.
QImage noise(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    std::mt19937 random(7);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = 0xff000000u | (random() & 0xffffffu);
    }
    return image;
}

// A PNG carrying a text the user may not know it holds.
QByteArray withMetadata(QImage image)
{
    image.setText(QStringLiteral("Author"), QStringLiteral("Camille Martin"));
    return parlume::testing::encodedImage(image, "png");
}

ReportImageError::Code imageFailure(const QByteArray& bytes)
{
    try {
        reportPNGData(bytes);
    } catch (const ReportImageError& error) {
        return error.code();
    }
    ADD_FAILURE() << "the picture was accepted";
    return ReportImageError::Code::fileReadCorruptFile;
}

} // namespace

TEST(ReportPNGData, PicturesBecomeBoundedPNGsAlongTheSizeLadder)
{
    struct Case {
        const char* name;
        QByteArray input;
        QSize expected;
    };
    const Case cases[] = {
        // Smooth: the first size fits, the aspect ratio kept.
        {"photograph 6000×4000", parlume::testing::encodedImage(gradient(6000, 4000), "jpeg"), QSize(1600, 1066)},
        // Noise at 1600 (~7.7 MB) and 1200 (~4.3 MB) is too large; 900 (~1.6 MB) fits.
        {"noise 2400×1600", parlume::testing::encodedImage(noise(2400, 1600), "png"), QSize(900, 599)},
        // A small picture is re-encoded at its own size, never enlarged.
        {"small PNG", withMetadata(gradient(641, 480)), QSize(641, 480)},
        {"TIFF", parlume::testing::encodedImage(gradient(300, 200), "tiff"), QSize(300, 200)},
        // Shown as the camera was held: its orientation tag turns it upright.
        {"JPEG written sideways", parlume::testing::sidewaysJPEG(), QSize(300, 400)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.input.isEmpty()) << "a format this machine's Qt does not write";
        const QByteArray png = reportPNGData(c.input);
        EXPECT_LE(png.size(), 2'097'152);
        EXPECT_TRUE(png.startsWith("\x89PNG"));
        const QImage decoded = decodedPNG(png);
        EXPECT_EQ(decoded.size(), c.expected);
        EXPECT_TRUE(decoded.textKeys().isEmpty()); // nothing of the given file's metadata
    }
}

TEST(ReportPNGData, RefusesWhatCannotOrMustNotBeDecoded)
{
    using Code = ReportImageError::Code;
    struct Case {
        const char* name;
        QByteArray input;
        Code expected;
    };
    const Case cases[] = {
        {"not a picture", QByteArray("bonjour, ceci n’est pas une image"), Code::fileReadCorruptFile},
        {"empty", QByteArray(), Code::fileReadCorruptFile},
        {"over 50 MiB", QByteArray(52'428'801, '\0'), Code::fileReadCorruptFile},
        // Decoded whole, 60,000² pixels would take 14 GB: refused from the header alone.
        {"tiny GIF declaring 60000×60000", parlume::testing::gifAnnouncing(60'000, 60'000), Code::fileReadTooLarge},
        {"just over 100 megapixels", parlume::testing::gifAnnouncing(10'001, 10'000), Code::fileReadTooLarge},
        // A PNG that ends before its pixels does not even tell its size.
        {"PNG header alone", parlume::testing::pngAnnouncing(800, 600), Code::fileReadCorruptFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(imageFailure(c.input), c.expected);
    }
}

namespace {

QByteArray mp4Head(const char brand[5])
{
    QByteArray head("\x00\x00\x00\x18"
                    "ftyp",
                    8);
    head += QByteArray(brand, 4);
    head += QByteArray("\x00\x00\x02\x00"
                       "isomiso2",
                       12);
    return head.leftJustified(64, '\0');
}

QByteArray webmHead(int docTypeOffset, const QByteArray& docType)
{
    QByteArray head("\x1A\x45\xDF\xA3", 4);
    head = head.leftJustified(docTypeOffset, '\x80');
    head += QByteArray("\x42\x82\x84", 3) + docType;
    return head.leftJustified(200, '\0');
}

struct VideoOutcome {
    bool accepted = false;
    std::optional<ReportVideoAttachment::ReadError> refused;
    qsizetype bytes = 0;
    qsizetype held = 0; // what the draft keeps of memory for it
};

VideoOutcome readVideo(const QString& path)
{
    try {
        const auto attachment = ReportVideoAttachment::read(path);
        return {true, std::nullopt, attachment.data.size(), attachment.data.capacity()};
    } catch (const ReportVideoAttachment::Refused& refusal) {
        return {false, refusal.error(), 0};
    }
}

} // namespace

TEST(ReportVideoAttachment, TakesAcceptedContainersWithinTheirSize)
{
    using E = ReportVideoAttachment::ReadError;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    struct Case {
        const char* name;
        QByteArray bytes;
        std::optional<E> expected; // none: accepted
    };
    const QByteArray mp4 = mp4Head("isom");
    const Case cases[] = {
        {"MP4 isom", mp4, std::nullopt},
        {"QuickTime", mp4Head("qt  "), std::nullopt},
        {"M4V", mp4Head("M4V "), std::nullopt},
        {"3GP brand", mp4Head("3gp4"), E::format},
        {"WebM", webmHead(20, "webm"), std::nullopt},
        {"WebM doc type at byte 121", webmHead(121, "webm"), std::nullopt},
        {"WebM doc type past 128 bytes", webmHead(122, "webm"), E::format},
        {"Matroska", webmHead(20, "matroska"), E::format},
        {"15 bytes", mp4.left(15), E::format},
        {"empty", QByteArray(), E::format},
        {"exactly 24 MiB", mp4.leftJustified(25'165'824, '\0'), std::nullopt},
        {"one byte more", mp4.leftJustified(25'165'825, '\0'), E::size},
        {"large text file", QByteArray(30 * 1024 * 1024, 'a'), E::size},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder.filePath(QStringLiteral("clip-%1.mp4").arg(index++));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        file.close();
        const VideoOutcome outcome = readVideo(path);
        EXPECT_EQ(outcome.accepted, !c.expected.has_value());
        EXPECT_EQ(outcome.refused, c.expected);
        if (outcome.accepted) {
            EXPECT_EQ(outcome.bytes, c.bytes.size());
            EXPECT_LE(outcome.held, c.bytes.size() + 4096) << "a short clip holds no buffer of the whole limit";
        }
    }
    const auto named = ReportVideoAttachment::read(folder.filePath(QStringLiteral("clip-0.mp4")));
    EXPECT_EQ(named.name, QStringLiteral("clip-0.mp4"));
    EXPECT_THROW(ReportVideoAttachment::read(folder.filePath(QStringLiteral("absent.mp4"))),
                 ReportVideoAttachment::FileFailure);
}
