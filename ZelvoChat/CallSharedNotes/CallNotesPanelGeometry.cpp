/*
 * Keeps the asked position and size apart from the shown ones. The gestures and the fold change
 * the stored state, and laidOut() derives the visible rectangle from it and the host's bounds at
 * each read, so a host that grows again gives the panel back its asked place.
 */
#include "ZelvoChat/CallSharedNotes/CallNotesPanelGeometry.h"

#include <algorithm>
#include <cmath>

namespace zelvo {

CallNotesPanelGeometry::CallNotesPanelGeometry(qreal topInset, QObject* parent) : QObject(parent), topInset_(topInset)
{}

void CallNotesPanelGeometry::setHostSize(qreal width, qreal height)
{
    const QSizeF host(width, height);
    if (host == host_) return;
    host_ = host;
    Q_EMIT changed();
}

QString CallNotesPanelGeometry::foldHelp() const
{
    return collapsed_ ? QStringLiteral("Déplier les notes") : QStringLiteral("Replier les notes");
}

// In a host 300 wide, the default 420 shrinks to 284 and x goes from 18 to 8. In one 100 wide, the
// width stops at 160 and x stays 8, so the right side overflows.
std::pair<QPointF, QSizeF> CallNotesPanelGeometry::laidOut() const
{
    const qreal hostWidth = host_.width();
    const qreal hostHeight = host_.height();
    const qreal w = std::min(std::max(hostWidth - 2 * margin, smallestWidth), size_.width());
    const qreal h =
        collapsed_ ? foldedHeight : std::min(size_.height(), std::max(hostHeight - topInset_ - margin, smallestHeight));
    const qreal x = std::min(std::max(margin, origin_.x()), std::max(margin, hostWidth - w - margin));
    const qreal y = std::min(std::max(topInset_, origin_.y()), std::max(topInset_, hostHeight - h - margin));
    return {QPointF(x, y), QSizeF(w, h)};
}

void CallNotesPanelGeometry::toggleCollapsed()
{
    collapsed_ = !collapsed_;
    Q_EMIT changed();
}

// dx and dy are totals since the press, so each call adds them to the fixed start instead of the
// last position. A drag of (2, 2) measures about 2.8 and is ignored; once begun, the threshold no
// longer applies.
void CallNotesPanelGeometry::moveBy(qreal dx, qreal dy)
{
    if (!dragOrigin_) {
        if (std::hypot(dx, dy) < moveThreshold) return;
        dragOrigin_ = laidOut().first;
    }
    // Kept as asked: the layout clamps what shows.
    origin_ = *dragOrigin_ + QPointF(dx, dy);
    Q_EMIT changed();
}

void CallNotesPanelGeometry::endMove()
{
    if (!dragOrigin_) return;
    // With a width of 420 in a host 800 wide, an asked x of 900 is stored as 372, where the next
    // drag begins.
    origin_ = laidOut().first;
    dragOrigin_.reset();
    Q_EMIT changed();
}

void CallNotesPanelGeometry::resizeBy(qreal dx, qreal dy)
{
    if (!resizeOrigin_) {
        if (std::hypot(dx, dy) < resizeThreshold) return;
        resizeOrigin_ = laidOut().second;
    }
    size_ = QSizeF(std::max(resizeOrigin_->width() + dx, smallestResizedWidth),
                   std::max(resizeOrigin_->height() + dy, smallestResizedHeight));
    Q_EMIT changed();
}

void CallNotesPanelGeometry::endResize()
{
    if (!resizeOrigin_) return;
    // This may store less than the gesture's minimum: a host 200 wide shows, and keeps, a width of
    // 184.
    size_ = laidOut().second;
    resizeOrigin_.reset();
    Q_EMIT changed();
}

} // namespace zelvo

#include "moc_CallNotesPanelGeometry.cpp"
