// Photo thumbnails: the larger side limited to the size asked for, turned upright, a large camera
// photo accepted; bytes that are no picture and headers announcing giant pictures give nothing.

#include "ZelvoChat/Attachments/ThumbnailImage.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>

#include "support/EncodedImage.h"

using parlume::testing::encodedImage;

using parlume::testing::sidewaysJPEG;

TEST(ThumbnailImageTest, LimitsTheLargerSideAndRefusesWhatIsNoSafePicture)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        int maxPixelSize;
        QSize size; // empty: none
    };
    const std::vector<Case> cases{
        {"a wide PNG", encodedImage(2000, 1000, "png"), 960, {960, 480}},
        {"a tall JPEG", encodedImage(600, 1200, "jpeg"), 110, {55, 110}},
        {"a one-pixel GIF is not enlarged", parlume::testing::gifAnnouncing(1, 1), 1400, {1, 1}},
        {"a 20-megapixel camera photo", encodedImage(5000, 4000, "jpeg"), 1400, {1400, 1120}},
        {"bytes that are no picture", QByteArray("not a picture at all"), 1400, {}},
        {"a PPM, outside the accepted formats", encodedImage(64, 64, "ppm"), 1400, {}},
        {"a PNG announcing 30,000 pixels a side", parlume::testing::pngAnnouncing(30'000, 30'000), 1400, {}},
        {"a GIF announcing 30,000 pixels a side", parlume::testing::gifAnnouncing(30'000, 30'000), 1400, {}},
        {"no bytes", QByteArray(), 1400, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QImage> image = zelvo::thumbnailImage(c.bytes, c.maxPixelSize);
        ASSERT_EQ(image.has_value(), !c.size.isEmpty());
        if (image) EXPECT_EQ(image->size(), c.size);
    }
}

TEST(ThumbnailImageTest, AnOrientedPhotoComesOutUpright)
{
    const std::optional<QImage> upright = zelvo::thumbnailImage(sidewaysJPEG(), 200);
    ASSERT_TRUE(upright);
    EXPECT_EQ(upright->size(), QSize(150, 200));
    // Turned a quarter clockwise: the red half is now on top.
    EXPECT_GT(qRed(upright->pixel(75, 20)), 200);
    EXPECT_GT(qBlue(upright->pixel(75, 180)), 200);
}
