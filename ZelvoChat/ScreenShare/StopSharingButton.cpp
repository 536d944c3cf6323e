/*
 * Tells a click from a drag on the tab and paints the tab. The mouse handlers pass Qt's events to
 * press, drag and release, which share the state of one gesture: press opens it, drag may turn it
 * into a slide, and release closes it and emits clicked only if it never did.
 */
#include "ZelvoChat/ScreenShare/StopSharingButton.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>

#include <cmath>

namespace zelvo {

StopSharingButton::StopSharingButton(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAcceptedMouseButtons(Qt::LeftButton);
    setAntialiasing(true);
}

void StopSharingButton::setTitle(const QString& title)
{
    if (title_ == title) return;
    title_ = title;
    update();
    Q_EMIT changed();
}

void StopSharingButton::setRoundsLeft(bool roundsLeft)
{
    if (roundsLeft_ == roundsLeft) return;
    roundsLeft_ = roundsLeft;
    update();
    Q_EMIT changed();
}

void StopSharingButton::setHighlighted(bool highlighted)
{
    if (highlighted_ == highlighted) return;
    highlighted_ = highlighted;
    update();
    Q_EMIT changed();
}

void StopSharingButton::press(QPointF screen, double windowCentreY)
{
    if (!isEnabled()) return;
    start_ = screen;
    startingCentreY_ = windowCentreY;
    didDrag_ = false;
    setHighlighted(true);
}

void StopSharingButton::drag(QPointF screen)
{
    if (!start_) return;
    if (!didDrag_) {
        // Movement in any direction counts here: 3 across and 2 down is about 3.6, still a click.
        // Once passed, the threshold is not tested again, so returning to the start does not
        // restore the click.
        const QPointF d = screen - *start_;
        if (std::hypot(d.x(), d.y()) < 4) return;
        didDrag_ = true;
        setHighlighted(false);
    }
    // Counted from the press, not from the last move, so errors do not add up. With the centre at
    // 300 and the press at y = 310, a pointer at 330 asks for 320.
    Q_EMIT moved(startingCentreY_ + (screen.y() - start_->y()));
}

void StopSharingButton::release(QPointF screen, bool inside)
{
    Q_UNUSED(screen);
    // Worked out before start_ is cleared; a release without a press is no click.
    const bool click = start_ && !didDrag_ && inside;
    start_.reset();
    setHighlighted(false);
    if (click) Q_EMIT clicked();
}

void StopSharingButton::mousePressEvent(QMouseEvent* event)
{
    const QQuickWindow* shown = window();
    if (!shown || !isEnabled()) {
        event->ignore();
        return;
    }
    // The centre of the window, not of this item, because moved asks for a new place for the whole
    // tab.
    press(event->globalPosition(), shown->y() + shown->height() / 2.0);
    event->accept();
}

void StopSharingButton::mouseMoveEvent(QMouseEvent* event)
{
    drag(event->globalPosition());
    event->accept();
}

void StopSharingButton::mouseReleaseEvent(QMouseEvent* event)
{
    release(event->globalPosition(), contains(event->position()));
    event->accept();
}

void StopSharingButton::paint(QPainter* painter)
{
    const QRectF b = boundingRect();
    const double r = 12;
    // Rounded on the right, square on the left; mirrored when the tab hangs outside the window.
    QPainterPath body;
    body.moveTo(0, 0);
    body.lineTo(b.width() - r, 0);
    // The rectangle bounds the full corner circle; from 90 degrees (its top), -90 sweeps clockwise
    // to its right side.
    body.arcTo(b.width() - 2 * r, 0, 2 * r, 2 * r, 90, -90);
    body.lineTo(b.width(), b.height() - r);
    body.arcTo(b.width() - 2 * r, b.height() - 2 * r, 2 * r, 2 * r, 0, -90);
    body.lineTo(0, b.height());
    body.closeSubpath();
    painter->save();
    if (roundsLeft_) {
        // Flips x about the tab's middle: 0 lands on the width and the width on 0. Only the body
        // is flipped; the restore below keeps the title from being mirrored.
        painter->translate(b.width(), 0);
        painter->scale(-1, 1);
    }
    painter->fillPath(body,
                      highlighted_ ? QColor::fromRgbF(0.54f, 0.13f, 0.22f) : QColor::fromRgbF(0.65f, 0.19f, 0.28f));
    painter->restore();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath stop;
    stop.addRoundedRect(QRectF(b.center().x() - 6, 17, 12, 12), 2, 2);
    painter->fillPath(stop, Qt::white);
    QColor dot(Qt::white);
    dot.setAlphaF(0.55f);
    painter->setPen(Qt::NoPen);
    painter->setBrush(dot);
    for (const double x : {-5.0, -1.0, 3.0})
        painter->drawEllipse(QRectF(b.center().x() + x, b.height() - 14, 2, 2));
    QFont font = painter->font();
    font.setPixelSize(12);
    font.setWeight(QFont::Medium);
    painter->setFont(font);
    painter->setPen(Qt::white);
    painter->save();
    painter->translate(b.center().x(), b.center().y() + 4);
    // Reads from bottom to top.
    painter->rotate(-90);
    // In the rotated system x runs up the tab, so half the text's width centres it along the
    // height.
    const QRectF text = painter->fontMetrics().boundingRect(title_);
    painter->drawText(QPointF(-text.width() / 2, painter->fontMetrics().ascent() / 2.0 - 2), title_);
    painter->restore();
}

} // namespace zelvo
