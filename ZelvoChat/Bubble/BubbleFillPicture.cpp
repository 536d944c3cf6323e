#include "ZelvoChat/Bubble/BubbleFillPicture.h"

#include "ZelvoChat/Bubble/RetentionOutline.h"

#include <QLinearGradient>
#include <QPainter>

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
    return RetentionOutline::outline(QSizeF(width(), height()), BubbleLook::cornerRadius, 0).contains(point);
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
