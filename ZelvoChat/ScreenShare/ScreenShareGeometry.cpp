/*
 * Pure arithmetic on rectangles, with no state kept between calls. Capture sizes and crops come
 * out as even whole pixels, or as none for input without a usable area. The tab is placed in three
 * steps: a screen is picked, a range for the tab's centre is worked out, and a position from 0 to
 * 1 is mapped onto it. stopTabPosition() is the inverse of that last step, so a drag can be stored
 * as a position and placed again later.
 */
#include "ZelvoChat/ScreenShare/ScreenShareGeometry.h"

#include <algorithm>
#include <cmath>

namespace zelvo {

namespace {

// A product that lies within a hair of a whole number is that number: 2139 × (2560 / 2139) comes
// out a trifle under 2560, and truncating it would lose a pixel, then another to make it even.
int wholePixels(double value)
{
    const double nearest = std::round(value);
    if (std::abs(value - nearest) < 1e-6) return static_cast<int>(nearest);
    return static_cast<int>(std::floor(value));
}

int evenSide(double value)
{
    int side = wholePixels(value);
    if (side % 2 != 0) --side;
    return std::max(side, 2);
}

double area(const QRectF& rect)
{
    return rect.isEmpty() ? 0.0 : rect.width() * rect.height();
}

} // namespace

std::optional<QSize> screenShareStreamSize(QSizeF points, double scale)
{
    const double w = points.width();
    const double h = points.height();
    if (!(w > 0) || !(h > 0)) return std::nullopt;
    // The smallest factor wins: 1920 × 1200 points at scale 2 allow 2560 / 1920 = 1.33 and 1440 /
    // 1200 = 1.2, so the result is 2304 × 1440. A scale below 1 counts as 1.
    double s = std::min(2560.0 / w, scale >= 1 ? scale : 1.0);
    s = std::min(s, 1440.0 / h);
    return QSize(evenSide(w * s), evenSide(h * s));
}

std::optional<QRect> evenPixelRect(const QRectF& rect, double scale, QSize frame)
{
    if (!(scale > 0) || !std::isfinite(scale)) return std::nullopt;
    if (!std::isfinite(rect.left()) || !std::isfinite(rect.top()) || !std::isfinite(rect.right()) ||
        !std::isfinite(rect.bottom()))
        return std::nullopt;
    const QRectF scaled(rect.x() * scale, rect.y() * scale, rect.width() * scale, rect.height() * scale);
    const QRectF inside = scaled.intersected(QRectF(0, 0, frame.width(), frame.height()));
    if (inside.isEmpty()) return std::nullopt;
    // Rounding goes inwards, so no pixel from outside the rectangle gets in: 10.4 to 22.7 becomes
    // 11 to 22, and the width of 11 drops to 10. The origin may stay odd.
    const double x = std::ceil(inside.left());
    const double y = std::ceil(inside.top());
    const int width = 2 * static_cast<int>(std::floor((std::floor(inside.right()) - x) / 2));
    const int height = 2 * static_cast<int>(std::floor((std::floor(inside.bottom()) - y) / 2));
    if (width < 2 || height < 2) return std::nullopt;
    return QRect(static_cast<int>(x), static_cast<int>(y), width, height);
}

std::optional<StopTabGeometry> stopTabGeometry(const StopTabPlacement& placement, const std::vector<TabScreen>& screens)
{
    if (screens.empty()) return std::nullopt;
    const TabScreen* screen = nullptr;
    if (placement.display) {
        for (const TabScreen& each : screens)
            if (each.name == *placement.display) {
                screen = &each;
                break;
            }
    }
    if (!screen && placement.source) {
        double best = 0;
        for (const TabScreen& each : screens) {
            const double overlap = area(each.frame.intersected(*placement.source));
            // A strict comparison from 0: a screen without overlap is not picked, and of equal
            // overlaps the first stays.
            if (overlap > best) {
                best = overlap;
                screen = &each;
            }
        }
    }
    if (!screen && placement.current) {
        for (const TabScreen& each : screens)
            if (each.name == *placement.current) {
                screen = &each;
                break;
            }
    }
    if (!screen) screen = &screens.front();

    const QRectF visible = screen->available;
    const std::optional<QRectF> followed = placement.followsSource ? placement.source : std::nullopt;
    const double h = std::min(visible.height(), StopTabGeometry::tallest);
    // The range holds the tab's centre, so half its height comes off each end: a screen from 0 to
    // 1040 gives 82 to 958.
    const double top = visible.top() + h / 2;
    const double bottom = visible.bottom() - h / 2;
    StopTabGeometry geometry;
    geometry.screen = screen->name;
    const QRectF shown = followed ? visible.intersected(*followed) : QRectF();
    if (!followed || shown.isEmpty()) {
        geometry.topCentre = top;
        geometry.bottomCentre = std::max(top, bottom);
    } else {
        const auto clamp = [&](double v) { return std::min(std::max(v, top), std::max(top, bottom)); };
        const double highest = clamp(shown.top() + h / 2);
        const double lowest = clamp(shown.bottom() - h / 2);
        // A source shorter than the tab pins the tab's top to the source's.
        geometry.topCentre = highest;
        // On a screen from 0 to 1040, a source from 300 to 400 gives highest 382 and lowest 318;
        // both ends become 382, and the tab cannot be dragged.
        geometry.bottomCentre = std::max(lowest, highest);
    }
    double x0 = visible.left();
    if (followed) {
        // With 44 free to the source's left the tab hangs outside it, otherwise it lies over the
        // source's left edge: on a screen from 0, a source at 100 puts it at 56, one at 30 puts it
        // at 30.
        geometry.roundsLeft = followed->left() - visible.left() >= StopTabGeometry::width;
        x0 = geometry.roundsLeft ? followed->left() - StopTabGeometry::width : followed->left();
    }
    const double x = std::min(std::max(x0, visible.left()), visible.right() - StopTabGeometry::width);
    const double centre =
        geometry.bottomCentre + std::clamp(placement.position, 0.0, 1.0) * (geometry.topCentre - geometry.bottomCentre);
    geometry.frame = QRectF(x, centre - h / 2, StopTabGeometry::width, h);
    return geometry;
}

std::optional<double> stopTabPosition(const StopTabGeometry& geometry, double centreY)
{
    // An empty range would make the division below one by zero.
    if (!geometry.draggable()) return std::nullopt;
    const double position = (geometry.bottomCentre - centreY) / (geometry.bottomCentre - geometry.topCentre);
    // std::clamp would let a NaN through.
    if (std::isnan(position)) return 0.0;
    return std::clamp(position, 0.0, 1.0);
}

} // namespace zelvo
