/*
 * Turns a peer's picture bytes into an image source and later serves that source as a round image.
 * sourceFor hashes nothing itself: it takes the key from the shared cache and puts it behind the
 * scheme, and requestImage gets that key back as its id, looks the picture up and passes it to
 * roundPicture.
 */
#include "ZelvoChat/Profiles/PeerImageProvider.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "ZelvoChat/Profiles/AvatarPhotoCache.h"

namespace zelvo {

PeerImageProvider::PeerImageProvider(AvatarPhotoCache* cache)
    : QQuickImageProvider(QQuickImageProvider::Image, QQuickImageProvider::ForceAsynchronousImageLoading),
      cache_(cache ? *cache : AvatarPhotoCache::shared())
{}

QImage roundPicture(const std::optional<QImage>& picture, int side)
{
    QImage round(side, side, QImage::Format_ARGB32_Premultiplied);
    round.fill(Qt::transparent);
    if (!picture || picture->isNull()) return round;
    QPainter painter(&round);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, side, side));
    painter.setClipPath(circle);
    // Fills the circle, the overflow of the longer side cut.
    const QSize filled = picture->size().scaled(side, side, Qt::KeepAspectRatioByExpanding);
    // A 400 by 200 picture at side 100 becomes 200 by 100 and is drawn from x = -50, so the middle
    // stays inside the clip.
    painter.drawImage(
        QRectF((side - filled.width()) / 2.0, (side - filled.height()) / 2.0, filled.width(), filled.height()),
        *picture);
    return round;
}

QString PeerImageProvider::sourceFor(const std::optional<QByteArray>& bytes)
{
    if (!bytes) return {};
    const QString key = AvatarPhotoCache::shared().keyOf(*bytes);
    return key.isEmpty() ? QString() : QStringLiteral("image://peer/") + key;
}

QImage PeerImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    const std::optional<QImage> picture = cache_.picture(id);
    const int natural = picture ? std::min(picture->width(), picture->height()) : 1;
    // A view may set one dimension and leave the other 0: 48 by 0 asks for 48, while 0 by 0 falls
    // back to the picture's shorter side.
    const int asked = requestedSize.isValid() ? std::max(requestedSize.width(), requestedSize.height()) : 0;
    const int side = std::clamp(asked > 0 ? asked : natural, 1, AvatarPhotoCache::maximumSide);
    QImage round = roundPicture(picture, side);
    if (size) *size = round.size();
    return round;
}

} // namespace zelvo
