#include "ZelvoChat/Profiles/PeerImageProvider.h"

#include "ZelvoChat/Platform/PeerPicture.h"

#include <QCryptographicHash>
#include <QMutexLocker>

namespace zelvo {

QMutex PeerImageProvider::mutex_;
QHash<QString, QImage> PeerImageProvider::images_;
QSet<QString> PeerImageProvider::undecodable_;

PeerImageProvider::PeerImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QString PeerImageProvider::sourceFor(const std::optional<QByteArray>& bytes)
{
    if (!bytes) return {};
    const QString key = QString::fromLatin1(QCryptographicHash::hash(*bytes, QCryptographicHash::Sha256).toHex());
    {
        QMutexLocker lock(&mutex_);
        if (images_.contains(key)) return QStringLiteral("image://peer/") + key;
        if (undecodable_.contains(key)) return {};
    }
    if (bytes->size() > maximumBytes) return {};
    // Kept no larger than the views draw it, so that many contacts' photos stay cheap to keep.
    auto image = decodePeerPicture(*bytes, keptSide);
    QMutexLocker lock(&mutex_);
    if (!image) {
        undecodable_.insert(key);
        return {};
    }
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
    if (size) *size = image.size();
    if (!image.isNull() && requestedSize.isValid() && requestedSize.width() > 0 && requestedSize.height() > 0)
        image = image.scaled(requestedSize, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    return image;
}

} // namespace zelvo
