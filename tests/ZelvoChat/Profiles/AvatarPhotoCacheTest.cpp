// The avatars' photo cache: one decode per photo however often it is asked for, bytes that are not
// a picture refused once and never tried again, pictures decoded at no more than 768 pixels, and
// the limits of 128 pictures and 32 MiB, the least recently drawn going first.

#include "ZelvoChat/Profiles/AvatarPhotoCache.h"

#include <gtest/gtest.h>

#include "ZelvoChat/Attachments/ThumbnailImage.h"
#include "support/EncodedImage.h"

using parlume::testing::encodedImage;
using zelvo::AvatarPhotoCache;

namespace {

// The application's decoder, counting its calls.
struct CountingDecoder {
    int decodes = 0;

    AvatarPhotoCache::Decoder decoder()
    {
        return [this](const QByteArray& bytes, int side) {
            ++decodes;
            return zelvo::thumbnailImage(bytes, side);
        };
    }
};

QByteArray photo(int width, int height, int shade)
{
    return encodedImage(width, height, "png", QColor(shade % 256, (shade / 256) % 256, 90));
}

TEST(AvatarPhotoCacheTest, EachPhotoIsDecodedOnceAndWhatIsNoPictureNeverAgain)
{
    // Its header whole, its pixels cut short.
    QByteArray truncated = photo(64, 64, 7);
    truncated.truncate(truncated.size() / 2);
    struct Case {
        const char* name;
        QByteArray bytes;
        bool keyed;
        bool decodes;
        int decodesAfterTwoAsks;
    };
    for (const Case& c : std::vector<Case>{
             {"a PNG", photo(40, 30, 1), true, true, 1},
             {"a JPEG", encodedImage(40, 30, "jpeg"), true, true, 1},
             {"text", QByteArray("pas une image"), false, false, 0},
             {"an SVG", QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"/>"), false, false, 0},
             {"a header announcing too many pixels", parlume::testing::pngAnnouncing(5000, 5000), false, false, 0},
             {"more bytes than a peer's photo has", QByteArray(AvatarPhotoCache::maximumBytes + 1, 'x'), false, false,
              0},
             {"a PNG cut short", truncated, true, false, 1},
             {"nothing", QByteArray(), false, false, 0},
         }) {
        SCOPED_TRACE(c.name);
        CountingDecoder counter;
        AvatarPhotoCache cache(counter.decoder());
        const QString key = cache.keyOf(c.bytes);
        ASSERT_EQ(!key.isEmpty(), c.keyed);
        // The same bytes, in another array, get the same key.
        EXPECT_EQ(cache.keyOf(QByteArray(c.bytes.constData(), c.bytes.size())), key);
        if (!c.keyed) {
            EXPECT_EQ(counter.decodes, 0);
            continue;
        }
        EXPECT_FALSE(cache.cached(key)) << "nothing is in memory before a view asks";
        EXPECT_EQ(cache.picture(key).has_value(), c.decodes);
        EXPECT_EQ(cache.picture(key).has_value(), c.decodes);
        EXPECT_EQ(counter.decodes, c.decodesAfterTwoAsks);
        EXPECT_EQ(cache.cached(key).has_value(), c.decodes);
        // Bytes that failed are refused from then on: the views draw the initials at once.
        EXPECT_EQ(cache.keyOf(c.bytes).isEmpty(), !c.decodes);
    }
}

TEST(AvatarPhotoCacheTest, PhotosAreKeptAtMost768PixelsWide)
{
    AvatarPhotoCache cache;
    struct Case {
        QSize photo;
        QSize kept;
    };
    for (const Case& c :
         std::vector<Case>{{{2000, 1000}, {768, 384}}, {{300, 900}, {256, 768}}, {{64, 48}, {64, 48}}}) {
        SCOPED_TRACE(c.photo.width());
        const QString key = cache.keyOf(encodedImage(c.photo.width(), c.photo.height(), "jpeg"));
        const std::optional<QImage> image = cache.picture(key);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->size(), c.kept);
    }
}

TEST(AvatarPhotoCacheTest, TheLeastRecentlyDrawnGoesPastTheLimits)
{
    struct Case {
        const char* name;
        // Every decoded picture this size, so that one of the limits is reached first.
        QSize decoded;
        int fits;
    };
    for (const Case& c : std::vector<Case>{
             {"128 small pictures", {32, 32}, AvatarPhotoCache::countLimit},
             // 768 × 768 × 4 bytes: 14 of them fit in 32 MiB, not 15.
             {"32 MiB of large pictures", {768, 768}, int(AvatarPhotoCache::costLimit / (768 * 768 * 4))},
         }) {
        SCOPED_TRACE(c.name);
        int decodes = 0;
        AvatarPhotoCache cache([&](const QByteArray&, int) {
            ++decodes;
            QImage image(c.decoded, QImage::Format_ARGB32);
            image.fill(Qt::gray);
            return std::optional(image);
        });
        std::vector<QString> keys;
        for (int i = 0; i <= c.fits; ++i)
            keys.push_back(cache.keyOf(photo(4, 4, i)));
        // The first is drawn again just before the last comes: the second goes in its place.
        for (int i = 0; i < c.fits; ++i)
            ASSERT_TRUE(cache.picture(keys[size_t(i)]));
        ASSERT_TRUE(cache.cached(keys[0]));
        ASSERT_TRUE(cache.picture(keys.back()));
        EXPECT_TRUE(cache.cached(keys[0]));
        EXPECT_FALSE(cache.cached(keys[1]));
        EXPECT_TRUE(cache.cached(keys[2]));
        EXPECT_EQ(decodes, c.fits + 1);
        // A photo that went is decoded again from its bytes when a view asks for it.
        EXPECT_TRUE(cache.picture(keys[1]));
        EXPECT_EQ(decodes, c.fits + 2);
    }
}

} // namespace
