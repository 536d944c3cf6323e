/*
 * Turns wheel, pinch and drag input into a committed zoom. A running gesture lives in
 * `magnification_` and `translation_` and shows through the live values; at its end it is cleared
 * and folded into a copy of the zoom, which `set` then commits. `MediaWheel` reports a factor and
 * a point of the kind `wheel` takes.
 */
#include "ZelvoChat/Calls/SharedScreenZoom.h"

#include <QWheelEvent>

#include <optional>

#include <cmath>

namespace zelvo {

QString SharedScreenZoom::percentText() const
{
    return QString::number(std::lround(scale() * 100)) + QStringLiteral(" %");
}

void SharedScreenZoom::setView(QSizeF view)
{
    if (view == view_) return;
    view_ = view;
    Q_EMIT changed();
}

void SharedScreenZoom::setContent(QSizeF content)
{
    if (content == content_) return;
    content_ = content;
    Q_EMIT changed();
}

void SharedScreenZoom::setMagnification(double magnification)
{
    // A bad value becomes 1, meaning no pinch, so the live scale is not computed from zero or NaN.
    if (!std::isfinite(magnification) || magnification <= 0) magnification = 1;
    if (magnification == magnification_) return;
    magnification_ = magnification;
    Q_EMIT changed();
}

void SharedScreenZoom::setTranslation(QPointF translation)
{
    if (!std::isfinite(translation.x()) || !std::isfinite(translation.y())) translation = {};
    if (translation == translation_) return;
    translation_ = translation;
    Q_EMIT changed();
}

void SharedScreenZoom::wheel(double factor, QPointF anchor)
{
    if (!std::isfinite(factor) || factor <= 0) return;
    MediaZoom next = zoom();
    next.zoom(factor, anchor, content_, view_);
    set(next);
}

void SharedScreenZoom::endPinch(double magnification)
{
    // Cleared before `set` signals, or a listener would read a live scale counting the pinch both
    // as committed and as running.
    magnification_ = 1;
    MediaZoom next = zoom();
    if (std::isfinite(magnification) && magnification > 0) next.endPinch(magnification, content_, view_);
    // The gesture's own value went back to none: told even when the zoom stays.
    if (!set(next)) Q_EMIT changed();
}

void SharedScreenZoom::endDrag(QPointF translation)
{
    translation_ = {};
    MediaZoom next = zoom();
    // A drag end that is not finite commits nothing, though the drag itself is still cleared.
    if (std::isfinite(translation.x()) && std::isfinite(translation.y())) next.endDrag(translation, content_, view_);
    if (!set(next)) Q_EMIT changed();
}

MediaWheel::MediaWheel(QQuickItem* parent) : QQuickItem(parent)
{
    setAcceptedMouseButtons(Qt::NoButton);
}

std::optional<double> MediaWheel::factorOf(QPoint pixelDelta, QPoint angleDelta)
{
    if (pixelDelta.y() != 0) return mediaWheelFactor(pixelDelta.y(), true);
    // A usual wheel notch is 120 and gives 1.0; a half step of 60 gives 0.5.
    if (angleDelta.y() != 0) return mediaWheelFactor(angleDelta.y() / 120.0, false);
    return std::nullopt;
}

void MediaWheel::wheelEvent(QWheelEvent* event)
{
    const std::optional<double> factor = factorOf(event->pixelDelta(), event->angleDelta());
    if (!factor || !isEnabled() || !isVisible() || !contains(event->position())) {
        event->ignore();
        return;
    }
    event->accept();
    Q_EMIT zoomed(*factor, event->position());
}

} // namespace zelvo
