// Attachment pictures cut to their bubble's rounded corners: the address the views ask for, and
// the picture the loader draws for it (its size, what the corners cut, what a crop keeps).

#include <gtest/gtest.h>

#include "ZelvoChat/Attachments/AttachmentImageProvider.h"
#include "ZelvoChat/Attachments/RoundedPictures.h"

#include <QPainter>

using namespace zelvo;

namespace {

// 400 × 200: red on the left half, blue on the right, so a crop shows which part it kept.
QImage halves()
{
    QImage image(400, 200, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.fillRect(0, 0, 200, 200, Qt::red);
    painter.fillRect(200, 0, 200, 200, Qt::blue);
    return image;
}

} // namespace

TEST(RoundedPicturesTest, drawTable)
{
    PublishedImage published(QStringLiteral("rounded-test"));
    const QUrl picture = published.show(halves());
    const RoundedPictures pictures;

    struct Case {
        const char* what;
        double radius;
        bool crop;
        QSize requested;
        QSize drawn;
        QColor left, right; // a pixel inside each side, halfway down
    };
    const std::vector<Case> cases = {
        {"a photo fitted at half its size", 12, false, {200, 200}, {200, 100}, Qt::red, Qt::blue},
        {"a square tile keeps the middle", 8, true, {100, 100}, {100, 100}, Qt::red, Qt::blue},
        {"a tall tile keeps the middle too", 8, true, {50, 100}, {50, 100}, Qt::red, Qt::blue},
        {"no size asked: the picture's own", 12, false, {}, {400, 200}, Qt::red, Qt::blue},
        {"a size past the limit is bounded", 12, true, {100000, 100000}, {4096, 4096}, Qt::red, Qt::blue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QUrl address = pictures.address(picture, c.radius, c.crop);
        ASSERT_EQ(address.host(), RoundedPictures::name);
        const QImage drawn = RoundedPictures::draw(address.path().mid(1), c.requested);
        ASSERT_EQ(drawn.size(), c.drawn);
        const int w = drawn.width(), h = drawn.height();
        EXPECT_EQ(drawn.pixelColor(0, 0).alpha(), 0) << "the corners are cut";
        EXPECT_EQ(drawn.pixelColor(w - 1, h - 1).alpha(), 0);
        EXPECT_EQ(drawn.pixelColor(w / 2, 0).alpha(), 255) << "the sides are not";
        EXPECT_EQ(drawn.pixelColor(0, h / 2).alpha(), 255);
        EXPECT_EQ(drawn.pixelColor(w / 4, h / 2), c.left);
        EXPECT_EQ(drawn.pixelColor(3 * w / 4, h / 2), c.right);
    }

    // A picture withdrawn (its message gone) draws one transparent pixel; an address of another
    // kind is left as it is; a garbled one draws nothing either.
    const QString live = pictures.address(picture, 12, false).path().mid(1);
    published.show(std::nullopt);
    const QImage gone = RoundedPictures::draw(live, {100, 100});
    EXPECT_EQ(gone.size(), QSize(1, 1));
    EXPECT_EQ(gone.pixelColor(0, 0).alpha(), 0);
    const QUrl sticker(QStringLiteral("image://stickers/heart"));
    EXPECT_EQ(pictures.address(sticker, 12, false), sticker);
    for (const QString& garbled :
         {QStringLiteral("x/0/rounded-test/1"), QStringLiteral("-3/0/rounded-test/1"), QStringLiteral("12"), QString()})
        EXPECT_EQ(RoundedPictures::draw(garbled, {100, 100}).size(), QSize(1, 1)) << garbled.toStdString();
}
