/*
 * Decodes contact pictures within strict limits, keeps them in one map shared by all instances,
 * and serves them to the views by key. sourceFor must come first: it stores the image under the
 * SHA-256 of its bytes and returns the address whose last part requestImage looks up. An unknown
 * key gives a null image. The mutex guards the map on both paths.
 */
#include "ZelvoChat/GroupViews/PeerImageProvider.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImageReader>
#include <QMutexLocker>

namespace zelvo {

QMutex PeerImageProvider::mutex_;
QHash<QString, QImage> PeerImageProvider::images_;

PeerImageProvider::PeerImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

std::optional<QImage> PeerImageProvider::decode(const QByteArray& bytes)
{
    // The checks run from cheap to costly: byte count, format, dimensions, and only then the full
    // decoding.
    if (bytes.isEmpty() || bytes.size() > maximumBytes) return std::nullopt;
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
    QImageReader reader(&buffer);
    const QByteArray format = reader.format();
    // Only the common photo formats: no decoder that a picture from outside could choose.
    if (format != "jpeg" && format != "png" && format != "webp" && format != "gif") return std::nullopt;
    // Applies the orientation stored in the photo, which would otherwise appear turned.
    reader.setAutoTransform(true);
    // At most 2048 × 2048 × 4 bytes; the header is read before anything is allocated.
    reader.setAllocationLimit(maximumSide * maximumSide * 4 / (1024 * 1024));
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > maximumSide || size.height() > maximumSide) return std::nullopt;
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    return image;
}

QString PeerImageProvider::sourceFor(const std::optional<QByteArray>& bytes)
{
    if (!bytes) return {};
    const QString key = QString::fromLatin1(QCryptographicHash::hash(*bytes, QCryptographicHash::Sha256).toHex());
    {
        // The lock is let go while decoding, so a large picture does not hold up requestImage. Two
        // threads may then decode the same bytes; the second insert puts an equal image under the
        // same key.
        QMutexLocker lock(&mutex_);
        if (images_.contains(key)) return QStringLiteral("image://peer/") + key;
    }
    auto image = decode(*bytes);
    if (!image) return {};
    // Kept no larger than the views draw it, so that many contacts' photos stay cheap to keep.
    if (image->width() > keptSide || image->height() > keptSide)
        *image = image->scaled(keptSide, keptSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QMutexLocker lock(&mutex_);
    images_.insert(key, std::move(*image));
    return QStringLiteral("image://peer/") + key;
}

QImage PeerImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    QImage image;
    {
        QMutexLocker lock(&mutex_);
        image = images_.value(id);
    }
    // Reports the size of the kept image, before scaling.
    if (size) *size = image.size();
    // Expanding fills the requested box and may exceed it: 200 × 100 asked for at 50 × 50 becomes
    // 100 × 50.
    if (!image.isNull() && requestedSize.isValid() && requestedSize.width() > 0 && requestedSize.height() > 0)
        image = image.scaled(requestedSize, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    return image;
}

} // namespace zelvo
