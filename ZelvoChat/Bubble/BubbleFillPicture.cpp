#include "ZelvoChat/Bubble/BubbleFillPicture.h"

#include "ZelvoChat/Bubble/RetentionOutline.h"
#include "ZelvoChat/Build/ContinuousCorners.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>

namespace zelvo {

BubbleFillPicture::BubbleFillPicture(QQuickItem* parent) : CachedFramesItem(parent) {}

void BubbleFillPicture::setLook(const BubbleLook& look)
{
    if (look == look_) return;
    look_ = look;
    invalidateFrames();
    Q_EMIT lookChanged();
}

bool BubbleFillPicture::contains(const QPointF& point) const
{
    // Asked of every bubble under the pointer at each frame that moves something: away from the
    // corners the shape is its rectangle, and only a corner's square needs the curve.
    const double w = width(), h = height();
    if (point.x() < 0 || point.y() < 0 || point.x() > w || point.y() > h) return false;
    const double reach = std::min({BubbleLook::cornerRadius * ContinuousCorners::extent, w / 2, h / 2});
    const bool besideCorner =
        (point.x() < reach || point.x() > w - reach) && (point.y() < reach || point.y() > h - reach);
    return !besideCorner || RetentionOutline::outline(QSizeF(w, h), BubbleLook::cornerRadius, 0).contains(point);
}

void BubbleFillPicture::paintFrame(QPainter& painter, int) const
{
    const QSizeF size(width(), height());
    const QPainterPath shape = RetentionOutline::outline(size, BubbleLook::cornerRadius, 0);
    if (look_.whiteBacking) painter.fillPath(shape, Qt::white);
    painter.fillPath(shape, look_.fill);
    if (look_.sheen) {
        // A thin shadow line with a light edge under it, along the bottom 10 points.
        QLinearGradient sheen(QPointF(0, size.height() - 10), QPointF(0, size.height()));
        sheen.setColorAt(0, Qt::transparent);
        sheen.setColorAt(0.73, QColor::fromRgbF(0, 0, 0, 0.12f));
        sheen.setColorAt(0.899, QColor::fromRgbF(0, 0, 0, 0.22f));
        sheen.setColorAt(0.9, QColor::fromRgbF(1, 1, 1, 0.22f));
        sheen.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0.22f));
        painter.fillPath(shape, sheen);
    }
}

} // namespace zelvo

#include "moc_BubbleFillPicture.cpp"
