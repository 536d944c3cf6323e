/*
 * Each gesture changes a copy of the committed zoom and hands the result to the base's set() in
 * one go.
 */
#include "ZelvoChat/Attachments/AttachmentImageZoom.h"

namespace zelvo {

void AttachmentImageZoom::toggle(QSizeF content, QSizeF view)
{
    MediaZoom next = zoom();
    // Any scale above the minimum counts as zoomed, so even after a slight pinch this goes back to
    // the whole picture. At the minimum it zooms around the centre, (400, 300) in an 800 × 600
    // view.
    if (next.scale > MediaZoom::minimum)
        next.reset();
    else
        next.zoom(2, QPointF(view.width() / 2, view.height() / 2), content, view);
    set(next);
}

void AttachmentImageZoom::pinchFinished(double magnification, QSizeF content, QSizeF view)
{
    MediaZoom next = zoom();
    next.endPinch(magnification, content, view);
    set(next);
}

void AttachmentImageZoom::dragFinished(QPointF translation, QSizeF content, QSizeF view)
{
    MediaZoom next = zoom();
    next.endDrag(translation, content, view);
    set(next);
}

void AttachmentImageZoom::wheel(double amount, bool precise, QPointF point, QSizeF content, QSizeF view)
{
    if (amount == 0) return;
    MediaZoom next = zoom();
    next.zoom(mediaWheelFactor(amount, precise), point, content, view);
    set(next);
}

} // namespace zelvo

#include "moc_AttachmentImageZoom.cpp"
