/*
 * Paints the ticks of a receipt into the single frame that the base class keeps. A change of shape
 * or colour drops that frame before its signal goes out, so the next painting uses the new values.
 * Coordinates are written on the 14 by 12 grid and stretched to the item's size.
 */
#include "ZelvoChat/Bubble/MessageReceiptMark.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

namespace zelvo {

MessageReceiptMark::MessageReceiptMark(QQuickItem* parent) : CachedFramesItem(parent)
{
    setImplicitSize(14, 12);
}

void MessageReceiptMark::setDoubleTick(bool doubleTick)
{
    if (doubleTick == doubleTick_) return;
    doubleTick_ = doubleTick;
    invalidateFrames();
    Q_EMIT doubleTickChanged();
}

void MessageReceiptMark::setColor(const QColor& color)
{
    if (color == color_) return;
    color_ = color;
    invalidateFrames();
    Q_EMIT colorChanged();
}

void MessageReceiptMark::setTinted(bool tinted)
{
    if (tinted == tinted_) return;
    tinted_ = tinted;
    // The frame is kept: paintFrame() does not read this flag, and the tint itself arrives through
    // the colour.
    Q_EMIT tintedChanged();
}

void MessageReceiptMark::paintFrame(QPainter& painter, int) const
{
    // The axes scale separately, while the pen keeps its width of 1.45 at every size. A lone tick
    // spans 3 to 11.2 across the grid, a pair 1 to 13.
    const double sx = width() / 14, sy = height() / 12;
    QPen pen(color_, 1.45, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The first tick stands further left when a second one follows it.
    const double shift = doubleTick_ ? 0 : 2;
    QPainterPath first(QPointF((1 + shift) * sx, 6.5 * sy));
    first.lineTo((3.5 + shift) * sx, 9 * sy);
    first.lineTo((9.2 + shift) * sx, 3.1 * sy);
    painter.drawPath(first);
    if (!doubleTick_) return;
    QPainterPath second(QPointF(7.6 * sx, 8.3 * sy));
    second.lineTo(8.3 * sx, 9 * sy);
    second.lineTo(13 * sx, 3.1 * sy);
    painter.drawPath(second);
}

} // namespace zelvo

#include "moc_MessageReceiptMark.cpp"
