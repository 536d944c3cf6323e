#include "ZelvoChat/Inbox/AvatarImageProvider.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "ZelvoChat/Platform/PeerPicture.h"

namespace zelvo {

QUrl AvatarPictures::put(const QUuid& id, const QByteArray& bytes)
{
    if (bytes.isEmpty()) return {};
    // The key carries the bytes' hash, so a new picture is a new address the views load anew.
    const QString key = id.toString(QUuid::WithoutBraces) + QLatin1Char('-') + QString::number(qHash(bytes, 0), 16);
    {
        QMutexLocker lock(&mutex_);
        QString& current = keyOf_[id];
        if (current != key) {
            pictures_.remove(current);
            current = key;
            pictures_.insert(key, bytes);
        }
    }
    return QUrl(QStringLiteral("image://avatars/") + key);
}

QByteArray AvatarPictures::bytes(const QString& key) const
{
    QMutexLocker lock(&mutex_);
    return pictures_.value(key);
}

AvatarImageProvider::AvatarImageProvider(std::shared_ptr<AvatarPictures> pictures)
    : QQuickImageProvider(QQuickImageProvider::Image, QQuickImageProvider::ForceAsynchronousImageLoading),
      pictures_(std::move(pictures))
{}

QImage AvatarImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    const int side = std::clamp(requestedSize.isValid() ? std::max(requestedSize.width(), requestedSize.height()) : 96,
                                1, peerPictureMaximumSide);
    QImage round(side, side, QImage::Format_ARGB32_Premultiplied);
    round.fill(Qt::transparent);
    if (const std::optional<QImage> decoded = decodePeerPicture(pictures_->bytes(id))) {
        const QImage& picture = *decoded;
        QPainter painter(&round);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath circle;
        circle.addEllipse(QRectF(0, 0, side, side));
        painter.setClipPath(circle);
        // Fills the circle, cropping the longer side.
        const QSize filled = picture.size().scaled(side, side, Qt::KeepAspectRatioByExpanding);
        painter.drawImage(
            QRectF((side - filled.width()) / 2.0, (side - filled.height()) / 2.0, filled.width(), filled.height()),
            picture);
    }
    if (size) *size = round.size();
    return round;
}

} // namespace zelvo
