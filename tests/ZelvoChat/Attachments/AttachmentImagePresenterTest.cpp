// The photo viewer's presenter: an album shown from its photo, the arrows through it, a photo
// without a preview decoded from its download (or the failure text), and photos leaving with
// their messages.

#include "ZelvoChat/Attachments/AttachmentImagePresenter.h"

#include <gtest/gtest.h>

#include "ZelvoChat/Attachments/AttachmentImageProvider.h"
#include "support/EncodedImage.h"
#include "support/TaskRunner.h"

using parlume::testing::processEventsUntil;
using zelvo::AttachmentAlbum;
using zelvo::AttachmentImage;
using zelvo::AttachmentImagePresenter;

namespace {

AttachmentImage photo(std::optional<QImage> thumbnail, QByteArray bytes = {})
{
    return {.id = QUuid::createUuid(),
            .name = QStringLiteral("photo.jpg"),
            .thumbnail = std::move(thumbnail),
            .download = [bytes]() -> QCoro::Task<QByteArray> {
                if (bytes.isEmpty()) throw std::runtime_error("gone");
                co_return bytes;
            }};
}

QImage still()
{
    QImage image(30, 20, QImage::Format_RGB32);
    image.fill(Qt::blue);
    return image;
}

} // namespace

TEST(AttachmentImagePresenterTest, AnAlbumShowsFromItsPhotoAndLoadsWhatHasNoPreview)
{
    AttachmentImagePresenter& viewer = AttachmentImagePresenter::shared();
    AttachmentAlbum album{.items = {photo(still()),
                                    photo(std::nullopt, parlume::testing::encodedImage(4000, 1000, "png")),
                                    photo(std::nullopt)},
                          .index = 0};
    const QUuid middle = album.items[1].id;
    viewer.present(std::move(album));
    ASSERT_TRUE(viewer.isOpen());
    EXPECT_EQ(viewer.title(), QStringLiteral("Photo"));
    EXPECT_EQ(viewer.count(), 3);
    EXPECT_FALSE(viewer.image().isEmpty()) << "the preview shows at once";

    viewer.next();
    EXPECT_EQ(viewer.index(), 1);
    EXPECT_TRUE(viewer.loading());
    ASSERT_TRUE(processEventsUntil([&] { return !viewer.loading(); }));
    const QImage decoded = zelvo::AttachmentImages::shared().image(viewer.image().path().mid(1));
    EXPECT_EQ(decoded.size(), QSize(2048, 512)) << "decoded at the viewer's size";

    viewer.next();
    ASSERT_TRUE(processEventsUntil([&] { return !viewer.loading(); }));
    EXPECT_TRUE(viewer.failed());
    EXPECT_EQ(viewer.failureText(), QStringLiteral("Impossible d’afficher cette photo."));
    viewer.next();
    EXPECT_EQ(viewer.index(), 2) << "the last photo has no next";

    // The message of a photo goes: its photo leaves the album; the last one closes the viewer.
    viewer.discard(middle);
    EXPECT_EQ(viewer.count(), 2);
    EXPECT_EQ(viewer.index(), 1);
    viewer.discard(QUuid::createUuid());
    EXPECT_EQ(viewer.count(), 2);
    for (const QString& id : QStringList(viewer.presentedAlbum()))
        viewer.discard(QUuid(id));
    EXPECT_FALSE(viewer.isOpen());
    EXPECT_TRUE(viewer.image().isEmpty());
}
