#include "ZelvoChat/Stickers/ShippedStickerArtwork.h"

#include "ZelvoChat/Stickers/BuiltInSticker.h"

#include <QDir>
#include <QStandardPaths>
#include <QtConcurrent>

namespace zelvo {

QCoro::Task<QByteArray> ShippedStickerArtwork::stickerData(QString id)
{
    QByteArray bytes = BuiltInSticker::data(id);
    co_return bytes;
}

ShippedStickerArtwork::~ShippedStickerArtwork()
{
    preparing_.waitForFinished();
}

std::optional<QImage> ShippedStickerArtwork::stickerPreviewImage(const QString& id) const
{
    {
        const QMutexLocker lock(&mutex_);
        if (const auto found = previews_.constFind(id); found != previews_.cend()) return *found;
    }
    QImage image = BuiltInSticker::previewImage(id);
    if (image.isNull()) return std::nullopt;
    const QMutexLocker lock(&mutex_);
    // Drawn meanwhile by the preparation: the copy kept first stays the one every view shows.
    if (const auto kept = previews_.constFind(id); kept != previews_.cend()) return *kept;
    previews_.insert(id, image);
    return image;
}

QString ShippedStickerArtwork::artworkFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QStringLiteral("artwork"));
}

QCoro::Task<void> ShippedStickerArtwork::prepareStickers()
{
    QCoro::Task<void> preparing = files_.prepareStickers(std::nullopt, {});
    co_await std::move(preparing);
}

QFuture<void> ShippedStickerArtwork::prepare()
{
    if (!preparing_.isStarted()) {
        preparing_ = QtConcurrent::run([this] {
            for (const BuiltInSticker::Row& row : BuiltInSticker::table())
                stickerPreviewImage(BuiltInSticker::id(row));
        });
    }
    return preparing_;
}

QImage StickerImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    const int side = std::max(requestedSize.width(), requestedSize.height());
    QImage image = BuiltInSticker::previewImage(id, side > 0 ? side : BuiltInSticker::pictureSize);
    if (size) *size = image.size();
    return image;
}

} // namespace zelvo
