#include "ZelvoChat/Stickers/ShippedStickerArtwork.h"

#include "ZelvoChat/Stickers/BuiltInSticker.h"

namespace zelvo {

QCoro::Task<QByteArray> ShippedStickerArtwork::stickerData(QString id)
{
    QByteArray bytes = BuiltInSticker::data(id);
    co_return bytes;
}

std::optional<QImage> ShippedStickerArtwork::stickerPreviewImage(const QString& id) const
{
    if (const auto found = previews_.constFind(id); found != previews_.cend()) return *found;
    QImage image = BuiltInSticker::previewImage(id);
    if (image.isNull()) return std::nullopt;
    previews_.insert(id, image);
    return image;
}

QImage StickerImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    const int side = std::max(requestedSize.width(), requestedSize.height());
    QImage image = BuiltInSticker::previewImage(id, side > 0 ? side : BuiltInSticker::pictureSize);
    if (size) *size = image.size();
    return image;
}

} // namespace zelvo
