/*
 * Checks two ways a picture enters the program: a file chosen for a group is reduced to a small
 * JPEG, and bytes from a peer become an image source if they pass the limits. The helpers paint
 * their own pictures and write them into temporary folders, so the tests need no stored image. The
 * thumbnail is tested first from file to result, then with input that is no picture, and then for
 * the choice of quality alone, where a fake encoder replaces the real one and records what it was
 * asked. An unusable file and a picture that fits at no quality both have to end in the
 * invalid-file case of MessagingError.
 */
#include <gtest/gtest.h>

#include "ZelvoChat/GroupViews/GroupIconThumbnail.h"
#include "ZelvoChat/Profiles/PeerImageProvider.h"

#include "ParlumeCore/Errors/MessagingError.h"
#include "support/EncodedImage.h"
#include "support/TaskRunner.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

using namespace parlume;
using parlume::testing::runTask;
using zelvo::GroupIconThumbnail;

namespace {

// A photo-like picture: a gradient with noise, so that JPEG cannot make it tiny.
QImage photo(int width, int height, quint32 seed = 7)
{
    QImage image(width, height, QImage::Format_RGB32);
    // With a given seed the noise is the same in each run, and so is the picture.
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y) {
        // The cast holds because RGB32 keeps each pixel in one 32-bit value; a format of another
        // depth would need another way of writing.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int noise = static_cast<int>(random.bounded(40));
            // The remainder keeps red and green within a byte: in the last column of a picture 200
            // wide, 199 × 255 / 200 is 253, and noise of 39 makes 292, which wraps to 36.
            line[x] = qRgb((x * 255 / width + noise) % 256, (y * 255 / height + noise) % 256, (noise * 5) % 256);
        }
    }
    return image;
}

QString write(const QTemporaryDir& folder, const QString& name, const QImage& image, const char* format,
              QImageIOHandler::Transformations transformation = QImageIOHandler::TransformationNone)
{
    const QString path = folder.filePath(name);
    QImageWriter writer(path, format);
    // For a JPEG this is stored as an orientation beside the pixels, which stay as they are; a
    // reader has to apply it.
    writer.setTransformation(transformation);
    EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    return path;
}

QString writeBytes(const QTemporaryDir& folder, const QString& name, const QByteArray& bytes)
{
    // The path is returned so that a table row can create its file and name it in one expression.
    // The bytes are flushed when `file` is destroyed on return, before the caller can read them.
    const QString path = folder.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

bool invalidFile(const std::function<void()>& work)
{
    // A normal return and a MessagingError of another case both give false; an exception of
    // another type passes through and fails the test.
    try {
        work();
    } catch (const MessagingError& error) {
        return error.is(MessagingError::Case::invalidFile);
    }
    return false;
}

TEST(GroupIconThumbnailTest, TheChosenFileBecomesASmallUprightJpeg)
{
    // Deletes the directory and its files when it is destroyed, so it has to outlive the last read
    // of a row's path.
    QTemporaryDir folder;
    // Left half red, right half blue: turned upright, a portrait stored on its side shows red on
    // top once its orientation is applied.
    QImage sideways(400, 300, QImage::Format_RGB32);
    sideways.fill(Qt::blue);
    // The painter is a temporary that ends with this statement, so the picture is finished before
    // it is written.
    QPainter(&sideways).fillRect(0, 0, 200, 300, Qt::red);

    struct Row {
        const char* name;
        QString path;
        QSize size;
    };
    // Pictures are fitted into 128 × 128 with their proportions kept: 2000 × 128 / 3000 gives 85.
    // The rotated file holds 400 × 300 pixels but stands 300 × 400, which gives 96 × 128.
    const Row rows[] = {
        {"a large landscape photo", write(folder, "large.jpg", photo(3000, 2000), "jpeg"), {128, 85}},
        {"a portrait stored rotated",
         write(folder, "rotated.jpg", sideways, "jpeg", QImageIOHandler::TransformationRotate90),
         {96, 128}},
        {"a small picture is not enlarged", write(folder, "small.png", photo(40, 30), "png"), {40, 30}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QByteArray thumbnail = GroupIconThumbnail::fromFile(row.path);
        EXPECT_LE(thumbnail.size(), GroupIconThumbnail::maximumBytes);
        // The opening bytes of a JPEG: the PNG row has to come out converted, even though its size
        // does not change.
        EXPECT_TRUE(thumbnail.startsWith("\xFF\xD8\xFF"));
        const QImage decoded = QImage::fromData(thumbnail, "jpeg");
        EXPECT_EQ(decoded.size(), row.size);
    }
    // Upright: red on top, blue at the bottom.
    const QImage upright = QImage::fromData(GroupIconThumbnail::fromFile(rows[1].path), "jpeg");
    EXPECT_GT(qRed(upright.pixel(48, 10)), 200);
    EXPECT_GT(qBlue(upright.pixel(48, 118)), 200);

    // Off the main thread, the same bytes.
    EXPECT_EQ(runTask(GroupIconThumbnail::fromFileDetached(rows[0].path)), GroupIconThumbnail::fromFile(rows[0].path));
}

TEST(GroupIconThumbnailTest, WhatIsNoUsablePictureIsAnInvalidFile)
{
    QTemporaryDir folder;
    const QByteArray jpeg = parlume::testing::encodedImage(photo(200, 200), "jpeg");
    struct Row {
        const char* name;
        QString path;
    };
    // The first three files have the extension of a picture, so the name must not be enough to
    // accept them. The damaged one keeps the first 40 bytes of a valid JPEG.
    const Row rows[] = {
        {"a text file", writeBytes(folder, "notes.jpg", "Ceci n’est pas une image.\n")},
        {"a damaged picture", writeBytes(folder, "cut.jpg", jpeg.left(40))},
        {"an empty file", writeBytes(folder, "empty.png", {})},
        {"no file", folder.filePath("absent.jpg")},
        {"a folder", folder.path()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The direct call is checked for the exact case; the detached one shows that the exception
        // also reaches whoever awaits the task.
        EXPECT_TRUE(invalidFile([&] { GroupIconThumbnail::fromFile(row.path); }));
        EXPECT_THROW(runTask(GroupIconThumbnail::fromFileDetached(row.path)), MessagingError);
    }
}

TEST(GroupIconThumbnailTest, QualitiesAreTriedInOrderUntilOneFits)
{
    const QImage image = photo(16, 16);
    struct Row {
        const char* name;
        // The size each quality's result takes, by quality; a missing quality fails to encode.
        std::map<int, qsizetype> sizes;
        // The qualities in the order they were asked for, which also shows that the search stops
        // at the first fit.
        std::vector<int> tried;
        std::optional<int> chosen;
    };
    // The limit of 8192 bytes is itself allowed. In the fourth row quality 80 is missing and
    // fails, 65 gives 9000 bytes and is too large, 45 gives 100 and is taken, so 25 is not asked
    // for.
    const Row rows[] = {
        {"the first fits", {{80, 5000}, {65, 4000}, {45, 3000}, {25, 2000}}, {80}, 80},
        {"exactly 8192 bytes fits", {{80, 8192}}, {80}, 80},
        {"8193 bytes moves on", {{80, 8193}, {65, 8192}}, {80, 65}, 65},
        {"a failed encoding moves on", {{65, 9000}, {45, 100}}, {80, 65, 45}, 45},
        {"the last one fits", {{80, 9999}, {65, 9999}, {45, 9999}, {25, 8000}}, {80, 65, 45, 25}, 25},
        {"none fits", {{80, 9999}, {65, 9999}, {45, 9999}, {25, 8193}}, {80, 65, 45, 25}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<int> tried;
        const GroupIconThumbnail::Encoder encoder = [&](const QImage&, int quality) -> std::optional<QByteArray> {
            tried.push_back(quality);
            const auto found = row.sizes.find(quality);
            if (found == row.sizes.end()) return std::nullopt;
            // Each byte holds the quality as its value, so the first byte of the result tells
            // which attempt was returned.
            return QByteArray(found->second, static_cast<char>(quality));
        };
        if (row.chosen) {
            const QByteArray result = GroupIconThumbnail::encodeFitting(image, encoder);
            EXPECT_EQ(result.front(), static_cast<char>(*row.chosen));
        } else {
            EXPECT_TRUE(invalidFile([&] { GroupIconThumbnail::encodeFitting(image, encoder); }));
        }
        // Checked after success and failure alike: when nothing fits, all four qualities must have
        // been tried before the error.
        EXPECT_EQ(tried, row.tried);
    }
}

// Pictures from peers are decoded under limits before any view shows them.
TEST(PeerImageProviderTest, OnlySmallPicturesOfTheCommonFormatsDecode)
{
    // A PNG header that announces 60000 × 60000 pixels (its checksum right), with no data behind it.
    QByteArray huge = parlume::testing::encodedImage(photo(4, 4), "png");
    // A PNG starts with 8 bytes of signature, 4 of chunk length and 4 of chunk type, so width and
    // height are the 8 bytes from offset 16, the high byte first. 0xEA60 is 60000.
    huge.replace(16, 8, QByteArray::fromHex("0000EA600000EA60"));
    quint32 crc = 0xFFFFFFFFu;
    // The checksum covers the chunk's type and data but not its length: 4 + 13 = 17 bytes from
    // offset 12.
    for (const char byte : huge.mid(12, 17)) {
        crc ^= static_cast<quint8>(byte);
        // One bit at a time, the lowest first. 0u − (crc & 1u) has all bits set when the lowest
        // bit is 1 and is zero otherwise, so the polynomial is applied without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc = ~crc;
    // The checksum follows the data at 12 + 17 = 29, high byte first. With a wrong one the picture
    // could be refused for its checksum, and the row would say nothing about its dimensions.
    for (int i = 0; i < 4; ++i)
        huge[29 + i] = static_cast<char>((crc >> (24 - 8 * i)) & 0xFF);
    struct Row {
        const char* name;
        QByteArray bytes;
        bool decodes;
    };
    const Row rows[] = {
        {"a JPEG", parlume::testing::encodedImage(photo(64, 64), "jpeg"), true},
        {"a PNG", parlume::testing::encodedImage(photo(64, 64), "png"), true},
        {"a BMP", parlume::testing::encodedImage(photo(64, 64), "bmp"), true},
        {"more bytes than a peer's picture has", QByteArray(2 * 1024 * 1024 + 1, 'x'), false},
        {"a header announcing a huge picture", huge, false},
        {"text", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", false},
        {"nothing", {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // An empty source is how a refusal shows, for empty input as well as for pictures over a
        // limit.
        EXPECT_EQ(zelvo::PeerImageProvider::sourceFor(row.bytes).isEmpty(), !row.decodes);
    }
    EXPECT_TRUE(zelvo::PeerImageProvider::sourceFor(std::nullopt).isEmpty());
    // The same bytes, the same source.
    EXPECT_EQ(zelvo::PeerImageProvider::sourceFor(rows[0].bytes), zelvo::PeerImageProvider::sourceFor(rows[0].bytes));
}

} // namespace
