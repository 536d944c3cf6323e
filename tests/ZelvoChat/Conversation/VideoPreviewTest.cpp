/*
 * Checks how a video's length and poster are fitted to the room the message text leaves. The first
 * test feeds fixed numbers to the duration, text-size and poster helpers. The second encodes a
 * real clip, runs it through videoPreviewMetadata, then lengthens the text until first the poster
 * and then the length are dropped.
 */
#include "ZelvoChat/Conversation/DraftAttachment.h"

#include "support/EncodedVideo.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using zelvo::DraftAttachment;
using zelvo::VideoPreviewMetadata;

// A one-second video of the test pattern.
QByteArray testVideo(const QString& path)
{
    // Fifteen frames at 15 per second make the one second expected below; 320 by 240 exceeds the
    // poster's 152-pixel limit, so the frame must be scaled with its 4:3 shape kept.
    return encodedVideo(path, QStringLiteral("videotestsrc num-buffers=15 ! video/x-raw,width=320,height=240,"
                                             "framerate=15/1 ! videoconvert ! vp8enc ! webmmux"));
}

TEST(VideoPreviewTest, LengthsTextMeasuresAndPosterTries)
{
    // Fractions of a millisecond are cut, 1.2349 s giving 1234, yet 0.4 ms gives 1 rather than 0.
    // One day is still accepted, one second more is not.
    const std::vector<std::pair<double, std::optional<std::int64_t>>> lengths{
        {0.0004, 1},       {1.2349, 1234},     {86'400, 86'400'000},         {86'401, std::nullopt},
        {0, std::nullopt}, {-1, std::nullopt}, {std::nan(""), std::nullopt}, {INFINITY, std::nullopt},
    };
    for (const auto& [seconds, expected] : lengths)
        EXPECT_EQ(zelvo::videoDurationMS(seconds), expected) << seconds;

    EXPECT_EQ(zelvo::messageTextJSONBytes(QString()), 2);
    EXPECT_EQ(zelvo::messageTextJSONBytes(QStringLiteral("a/b")), 6); // "a\/b"
    // Sizes are UTF-8 bytes after escaping: two for é, two for the newline, two for the inner
    // quote and two for the enclosing quotes.
    EXPECT_EQ(zelvo::messageTextJSONBytes(QStringLiteral("é\n\"")), 8);

    // A frame whose first JPEG is 2,300 bytes and whose second is 1,900 gets the second.
    std::vector<std::pair<int, int>> tried;
    const auto poster = zelvo::videoPoster([&](int side, int quality) -> std::optional<QByteArray> {
        tried.emplace_back(side, quality);
        return QByteArray(side == 152 ? 2300 : 1900, 'j');
    });
    ASSERT_TRUE(poster);
    EXPECT_EQ(poster->size(), 1900);
    EXPECT_EQ(tried, (std::vector<std::pair<int, int>>{{152, 52}, {108, 42}}));
    EXPECT_FALSE(zelvo::videoPoster([](int, int) { return std::optional(QByteArray(2201, 'j')); }));
}

TEST(VideoPreviewTest, AVideoGetsItsPosterAndLengthAsTheTextAllows)
{
    QTemporaryDir folder;
    DraftAttachment video;
    video.name = QStringLiteral("film.webm");
    video.kind = parlume::MessageFile::Kind::video;
    video.data = testVideo(folder.filePath(QStringLiteral("film.webm")));
    ASSERT_GT(video.data.size(), 0);

    const VideoPreviewMetadata full = zelvo::videoPreviewMetadata(video, QString());
    ASSERT_TRUE(full.durationMS);
    EXPECT_NEAR(double(*full.durationMS), 1000, 80);
    ASSERT_TRUE(full.poster);
    EXPECT_LE(full.poster->size(), 2200);
    const QImage poster = QImage::fromData(*full.poster, "JPEG");
    ASSERT_FALSE(poster.isNull());
    EXPECT_LE(std::max(poster.width(), poster.height()), 152);
    EXPECT_NEAR(double(poster.width()) / poster.height(), 4.0 / 3, 0.05);

    struct Case {
        int textBytes;
        bool duration;
        bool poster;
    };
    // Each limit is tried at its last accepted byte and one past it. The sizes count the two JSON
    // quotes, hence the textBytes - 2 letters.
    for (const Case& c :
         {Case{4100, true, true}, Case{4101, true, false}, Case{7600, true, false}, Case{7601, false, false}}) {
        SCOPED_TRACE(c.textBytes);
        const VideoPreviewMetadata got = zelvo::videoPreviewMetadata(video, QString(c.textBytes - 2, QLatin1Char('a')));
        EXPECT_EQ(got.durationMS.has_value(), c.duration);
        EXPECT_EQ(got.poster.has_value(), c.poster);
    }
    // An image never gets either; bytes that are no video give nothing, and no error.
    DraftAttachment image = video;
    // The bytes are still the film's, so the kind alone decides.
    image.kind = parlume::MessageFile::Kind::image;
    EXPECT_EQ(zelvo::videoPreviewMetadata(image, QString()), VideoPreviewMetadata{});
    DraftAttachment broken = video;
    broken.data = QByteArray("pas une vidéo");
    EXPECT_EQ(zelvo::videoPreviewMetadata(broken, QString()), VideoPreviewMetadata{});
}

} // namespace
