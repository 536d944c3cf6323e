/*
 * Paints the red dot cursor and swaps it with the arrow as `pointing` changes; refusing mouse
 * buttons leaves clicks to the picture below.
 */
#include "ZelvoChat/Calls/ScreenPointerCursor.h"

#include <QPainter>
#include <QPixmap>

namespace zelvo {

ScreenPointerCursor::ScreenPointerCursor(QQuickItem* parent) : QQuickItem(parent)
{
    setAcceptedMouseButtons(Qt::NoButton);
    setCursor(Qt::ArrowCursor);
}

const QCursor& ScreenPointerCursor::redDot()
{
    // Made on first use, as a pixmap needs the running application.
    static const QCursor cursor = [] {
        QPixmap dot(16, 16);
        dot.fill(Qt::transparent);
        QPainter painter(&dot);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::white, 1.5));
        painter.setBrush(Qt::red);
        // The 1.5 pen straddles the edge, so the ring spans 1.25 to 14.75, inside the pixmap.
        painter.drawEllipse(QRectF(2, 2, 12, 12));
        painter.end();
        return QCursor(dot, 8, 8);
    }();
    return cursor;
}

void ScreenPointerCursor::setPointing(bool pointing)
{
    if (pointing == pointing_) return;
    pointing_ = pointing;
    setCursor(pointing ? redDot() : QCursor(Qt::ArrowCursor));
    Q_EMIT pointingChanged();
}

} // namespace zelvo
