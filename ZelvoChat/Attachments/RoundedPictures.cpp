/*
 * Wraps a published picture's address with a radius and a crop flag, then serves that address: the
 * provider hands the id to draw, which parses it back, fetches the picture from the shared
 * AttachmentImages and paints it as a brush through a rounded path. draw works from its arguments
 * and that shared store, so the provider keeps no state.
 */
#include "ZelvoChat/Attachments/RoundedPictures.h"

#include "ZelvoChat/Attachments/AttachmentImageProvider.h"
#include "ZelvoChat/Build/ContinuousCorners.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace zelvo {

QUrl RoundedPictures::address(const QUrl& picture, double radius, bool crop) const
{
    if (picture.scheme() != QLatin1String("image") || picture.host() != AttachmentImageProvider::name) return picture;
    const int pixels = std::clamp(int(std::lround(radius)), 0, largestSide);
    return QUrl(QStringLiteral("image://%1/%2/%3%4").arg(name).arg(pixels).arg(crop ? 1 : 0).arg(picture.path()));
}

QImage RoundedPictures::draw(const QString& id, QSize requested)
{
    const QStringList parts = id.split(u'/');
    bool radiusRead = false, cropRead = false;
    const int radius = parts.value(0).toInt(&radiusRead);
    const int crop = parts.value(1).toInt(&cropRead);
    const QImage picture = parts.size() > 2 && radiusRead && cropRead && radius >= 0
                               ? AttachmentImages::shared().image(parts.mid(2).join(u'/'))
                               : QImage();
    if (picture.isNull()) {
        QImage none(1, 1, QImage::Format_ARGB32_Premultiplied);
        none.fill(Qt::transparent);
        return none;
    }
    QSize target = requested.isValid() && !requested.isEmpty() ? requested : picture.size();
    target = target.boundedTo(QSize(largestSide, largestSide));
    // A fitted picture takes the part of the size its proportions allow; a cropped one covers it
    // and loses what sticks out, evenly on both sides.
    const QSize scaledSize =
        picture.size().scaled(target, crop == 1 ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    // A 400 by 200 picture asked for at 100 by 100 comes out 100 by 50 when fitted; cropped, it is
    // scaled to 200 by 100 and the output stays 100 by 100.
    if (crop != 1) target = scaledSize;
    // A very thin picture can scale to zero on one side; one pixel is kept.
    const QImage scaled =
        picture.scaled(scaledSize.expandedTo(QSize(1, 1)), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage rounded(target.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    rounded.fill(Qt::transparent);
    QPainter painter(&rounded);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QBrush brush(scaled);
    // Centres the brush: in the cropped example the shift is (100 - 200) / 2 = -50, which hides 50
    // pixels on each side.
    brush.setTransform(QTransform::fromTranslate((rounded.width() - scaled.width()) / 2.0,
                                                 (rounded.height() - scaled.height()) / 2.0));
    painter.setBrush(brush);
    painter.drawPath(ContinuousCorners::path(QRectF(QPointF(0, 0), QSizeF(rounded.size())), radius));
    painter.end();
    return rounded;
}

QImage RoundedPictureProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    QImage image = RoundedPictures::draw(id, requestedSize);
    if (size) *size = image.size();
    return image;
}

} // namespace zelvo

#include "moc_RoundedPictures.cpp"
