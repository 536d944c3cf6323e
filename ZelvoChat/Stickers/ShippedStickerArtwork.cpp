#include "ZelvoChat/Stickers/ShippedStickerArtwork.h"

#include "ZelvoChat/Stickers/BuiltInSticker.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QtConcurrent>

namespace zelvo {

ShippedStickerArtwork::ShippedStickerArtwork(const QUrl& relay)
    : OptionalArtwork(Setup{.directory = defaultDirectory(),
                            .relay = relay,
                            .catalog = shippedCatalog(),
                            .media = shippedMobileCatalog()})
{}

ShippedStickerArtwork::~ShippedStickerArtwork()
{
    preparing_.waitForFinished();
}

QImage ShippedStickerArtwork::picture(const OptionalArtwork* artwork, const QString& id, int pixels)
{
    if (!BuiltInSticker::find(id) || pixels <= 0) return {};
    const auto& catalog = artwork ? artwork->catalog() : std::nullopt;
    const auto entry = catalog ? catalog->stickers.find(id) : decltype(catalog->stickers.end())();
    if (catalog && entry != catalog->stickers.end()) {
        if (const std::optional<QString> path = artwork->filePath(entry->second)) {
            QFile file(*path);
            QByteArray bytes;
            if (file.open(QIODevice::ReadOnly) && file.size() == entry->second.size) bytes = file.readAll();
            if (entry->second.matches(bytes)) {
                QBuffer buffer(&bytes);
                QImageReader reader(&buffer);
                const int side = std::min(pixels, BuiltInSticker::pictureSize);
                reader.setScaledSize(QSize(side, side));
                QImage image = reader.read();
                if (!image.isNull()) return image;
            }
        }
    }
    return BuiltInSticker::previewImage(id, pixels);
}

QImage ShippedStickerArtwork::draw(const QString& id, int revision) const
{
    const QString key = QString::number(revision) + QLatin1Char('/') + id;
    {
        const QMutexLocker lock(&mutex_);
        if (const QImage* found = previews_.object(key)) return *found;
    }
    QImage image = picture(this, id, BuiltInSticker::pictureSize);
    if (image.isNull()) return image;
    const QMutexLocker lock(&mutex_);
    // Drawn meanwhile by the preparation: the copy kept first stays the one every view shows.
    if (const QImage* kept = previews_.object(key)) return *kept;
    previews_.insert(key, new QImage(image));
    return image;
}

std::optional<QImage> ShippedStickerArtwork::stickerPreviewImage(const QString& id) const
{
    QImage image = draw(id, stickerRevision());
    if (image.isNull()) return std::nullopt;
    return image;
}

QFuture<void> ShippedStickerArtwork::prepare()
{
    if (!preparing_.isStarted()) {
        preparing_ = QtConcurrent::run([this, revision = stickerRevision()] {
            for (const BuiltInSticker::Row& row : BuiltInSticker::table())
                draw(BuiltInSticker::id(row), revision);
        });
    }
    return preparing_;
}

QString StickerImageProvider::source(const QString& id)
{
    const OptionalArtwork* artwork = OptionalArtwork::shared();
    const int revision = artwork ? artwork->stickerRevision() : 0;
    return QStringLiteral("image://stickers/") + id + QStringLiteral("?r=") + QString::number(revision);
}

QImage StickerImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    const int side = std::max(requestedSize.width(), requestedSize.height());
    const QString sticker = id.section(QLatin1Char('?'), 0, 0);
    // The catalogue and the folder never change once the artwork is made; the image is read
    // and checked here, on whatever thread the view loads it.
    QImage image = ShippedStickerArtwork::picture(OptionalArtwork::shared(), sticker,
                                                  side > 0 ? side : BuiltInSticker::pictureSize);
    if (size) *size = image.size();
    return image;
}

} // namespace zelvo
