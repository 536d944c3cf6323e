// The profile photo as the relay keeps it: scaled down (never up) to 320 pixels, upright whatever
// the camera's orientation tag, JPEG under the byte limit; what is not a picture, or would be too
// large, is refused with its own failure.

#include "ZelvoChat/Profiles/ProfilePhoto.h"

#include <QBuffer>
#include <QImageReader>

#include "support/EncodedImage.h"

#include <gtest/gtest.h>

using zelvo::ProfilePhotoJPEG;
using zelvo::profilePhotoJPEG;

namespace {

QImage decoded(const QByteArray& jpeg)
{
    QBuffer buffer;
    buffer.setData(jpeg);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    return reader.read();
}

TEST(ProfilePhotoTest, SizesAndOrientation)
{
    struct Case {
        const char* name;
        QSize picture;
        QSize photo;
    };
    for (const Case& c : std::vector<Case>{{"a camera's photo", {4000, 3000}, {320, 240}},
                                           {"a portrait", {300, 900}, {106, 320}},
                                           {"a small picture is not enlarged", {200, 100}, {200, 100}}}) {
        const ProfilePhotoJPEG photo = profilePhotoJPEG(
            std::optional(parlume::testing::encodedImage(c.picture.width(), c.picture.height(), "png")));
        ASSERT_TRUE(photo.jpeg) << c.name;
        EXPECT_LE(photo.jpeg->size(), zelvo::profilePhotoLargestBytes) << c.name;
        EXPECT_EQ(decoded(*photo.jpeg).size(), c.photo) << c.name;
    }

    // Left red, right blue, stored sideways with the tag of a camera held upright (orientation 6).
    const QByteArray tagged = parlume::testing::sidewaysJPEG();
    ASSERT_FALSE(tagged.isEmpty());
    const ProfilePhotoJPEG upright = profilePhotoJPEG(std::optional(tagged));
    ASSERT_TRUE(upright.jpeg);
    const QImage shown = decoded(*upright.jpeg);
    EXPECT_EQ(shown.size(), QSize(240, 320));
    // Turned a quarter to the right: the red half is now on top.
    EXPECT_GT(QColor(shown.pixel(120, 40)).red(), 200);
    EXPECT_GT(QColor(shown.pixel(120, 280)).blue(), 200);
}

TEST(ProfilePhotoTest, WhatIsRefused)
{
    EXPECT_EQ(profilePhotoJPEG(std::nullopt).failure, ProfilePhotoJPEG::Failure::notAPicture);
    const ProfilePhotoJPEG text = profilePhotoJPEG(std::optional(QByteArray("Bonjour, ceci est un texte.")));
    EXPECT_FALSE(text.jpeg);
    EXPECT_EQ(text.failure, ProfilePhotoJPEG::Failure::notAPicture);
    // The start of a HEIC file, which this system's reader does not read.
    const QByteArray heic = QByteArray::fromHex("0000001c6674797068656963000000006d69663168656963");
    EXPECT_EQ(profilePhotoJPEG(std::optional(heic)).failure, ProfilePhotoJPEG::Failure::notAPicture);
    // A photo over the byte limit is not cut down further: it fails.
    const ProfilePhotoJPEG large =
        profilePhotoJPEG(std::optional(parlume::testing::encodedImage(640, 480, "png")), 200);
    EXPECT_FALSE(large.jpeg);
    EXPECT_EQ(large.failure, ProfilePhotoJPEG::Failure::notEncoded);
}

} // namespace
