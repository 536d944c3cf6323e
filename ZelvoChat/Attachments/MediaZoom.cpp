/*
 * Keeps a scale and an offset from the view's centre, and limits the offset to what the scale
 * allows. While a gesture runs, liveScale and liveOffset compute what to draw without changing
 * anything; endPinch and endDrag then store the outcome under the same limits. zoomIn and zoomOut
 * know no sizes, so they can leave an offset too large for the new scale, and the other methods
 * limit it before building on it.
 */
#include "ZelvoChat/Attachments/MediaZoom.h"

#include <algorithm>
#include <cmath>

namespace zelvo {

namespace {

double clampScale(double scale)
{
    // Infinity also goes to the minimum, not to the maximum.
    if (!std::isfinite(scale) || scale < MediaZoom::minimum) return MediaZoom::minimum;
    return std::min(scale, MediaZoom::maximum);
}

} // namespace

QSizeF MediaZoom::fitted(const QSizeF& picture, const QSizeF& view)
{
    if (picture.width() <= 0 || picture.height() <= 0 || view.width() <= 0 || view.height() <= 0) return view;
    const double r = std::min(view.width() / picture.width(), view.height() / picture.height());
    return picture * r;
}

QSizeF MediaZoom::bound(const QSizeF& content, double k, const QSizeF& view)
{
    // A picture 400 wide at scale 2 in a view 500 wide may move (800 - 500) / 2 = 150 either way.
    // One narrower than the view gets 0 and stays centred.
    return {std::max(0.0, (content.width() * k - view.width()) / 2),
            std::max(0.0, (content.height() * k - view.height()) / 2)};
}

QPointF MediaZoom::limited(const QPointF& offset, const QSizeF& bound)
{
    return {std::clamp(offset.x(), -bound.width(), bound.width()),
            std::clamp(offset.y(), -bound.height(), bound.height())};
}

void MediaZoom::zoom(double factor, const QPointF& anchor, const QSizeF& content, const QSizeF& view)
{
    const QPointF current = limited(offset, bound(content, scale, view));
    const double next = clampScale(scale * factor);
    const QPointF centred = anchor - QPointF(view.width() / 2, view.height() / 2);
    // From scale 1 to 2 with the anchor 100 right of the centre and no offset, this gives 100 + 2
    // × (0 - 100) = -100. The limit below may still shift the anchored point near an edge.
    const QPointF moved = centred + (next / scale) * (current - centred);
    scale = next;
    offset = limited(moved, bound(content, next, view));
}

void MediaZoom::zoomIn()
{
    // The margin makes a scale of 1.495 count as 1.5, so the next step is 2.
    const auto found = std::find_if(steps.begin(), steps.end(), [&](double step) { return step > scale + 0.01; });
    scale = clampScale(found == steps.end() ? maximum : *found);
    if (scale == minimum) offset = {};
}

void MediaZoom::zoomOut()
{
    // The largest step below the scale: the steps rise.
    double below = minimum;
    for (const double step : steps)
        if (step < scale - 0.01) below = step;
    scale = clampScale(below);
    if (scale == minimum) offset = {};
}

void MediaZoom::endPinch(double magnification, const QSizeF& content, const QSizeF& view)
{
    // The offset drawn while the pinch ran, not the one stored: after a step down by the buttons
    // the stored one may lie past the edge, and the picture would jump there when the pinch ends.
    const QPointF committed = limited(offset, bound(content, scale, view));
    scale = clampScale(scale * magnification);
    offset = scale == minimum ? QPointF() : limited(committed, bound(content, scale, view));
}

void MediaZoom::endDrag(const QPointF& translation, const QSizeF& content, const QSizeF& view)
{
    if (scale <= minimum) return;
    const QSizeF b = bound(content, scale, view);
    offset = limited(translation + limited(offset, b), b);
}

double MediaZoom::liveScale(double magnification) const
{
    return clampScale(scale * magnification);
}

QPointF MediaZoom::liveOffset(double magnification, const QPointF& translation, const QSizeF& content,
                              const QSizeF& view) const
{
    const QPointF committed = limited(offset, bound(content, scale, view));
    // The stored offset is limited at the stored scale, the sum at the live one.
    return limited(translation + committed, bound(content, liveScale(magnification), view));
}

double mediaWheelFactor(double verticalAmount, bool precise)
{
    // The exponential makes equal amounts up and down cancel out, and an amount of 0 gives a
    // factor of 1.
    return std::exp(verticalAmount * (precise ? 0.012 : 0.14));
}

} // namespace zelvo
