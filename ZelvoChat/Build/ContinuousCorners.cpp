#include "ZelvoChat/Build/ContinuousCorners.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace zelvo {

namespace {

// The superellipse's exponent: with the corner's extent of 1.6 radii, its middle lies where a
// circular corner's would.
constexpr double exponent = 3.4;
// Points per corner: finer than a pixel for the corners a bubble has.
constexpr int steps = 24;

// The corner of extent 1 at each step, the same for every corner and size: outlines are made
// for each hover test and each painted piece, and the powers would otherwise be most of it.
const std::array<QPointF, steps + 1>& unitCorner()
{
    static const std::array<QPointF, steps + 1> corner = [] {
        std::array<QPointF, steps + 1> points;
        for (int i = 0; i <= steps; ++i) {
            const double t = double(i) / steps;
            const double angle = t * M_PI / 2;
            // Exactly on the sides at both ends (the cosine of a right angle is not quite 0).
            const double c = t >= 1 ? 0 : std::pow(std::max(0.0, std::cos(angle)), 2 / exponent);
            const double s = t <= 0 ? 0 : std::pow(std::max(0.0, std::sin(angle)), 2 / exponent);
            points[std::size_t(i)] = QPointF(c, s);
        }
        return points;
    }();
    return corner;
}

} // namespace

QPolygonF ContinuousCorners::outline(const QRectF& rect, double radius)
{
    const double left = rect.left(), top = rect.top(), right = rect.right(), bottom = rect.bottom();
    const double e = std::max(0.0, std::min({radius * extent, rect.width() / 2, rect.height() / 2}));
    QPolygonF points;
    points.reserve(4 * (steps + 1));
    // One corner from the side it leaves to the side it reaches: `sx`, `sy` point from its centre
    // toward the rectangle's corner; `rising` runs the angle up from the horizontal side's end.
    const auto& unit = unitCorner();
    const auto corner = [&](double cx, double cy, double sx, double sy, bool rising) {
        for (int i = 0; i <= steps; ++i) {
            const QPointF& p = unit[std::size_t(rising ? i : steps - i)];
            points << QPointF(cx + sx * e * p.x(), cy + sy * e * p.y());
        }
    };
    if (e <= 0) return QPolygonF(rect);
    // Clockwise from the top side's start: top-right, bottom-right, bottom-left, top-left.
    corner(right - e, top + e, 1, -1, false);
    corner(right - e, bottom - e, 1, 1, true);
    corner(left + e, bottom - e, -1, 1, false);
    corner(left + e, top + e, -1, -1, true);
    // Start where the top-left corner ends, as the outline is run.
    points.prepend(points.takeLast());
    return points;
}

QPainterPath ContinuousCorners::path(const QRectF& rect, double radius)
{
    QPainterPath path;
    path.addPolygon(outline(rect, radius));
    path.closeSubpath();
    return path;
}

OutlineWalk::OutlineWalk(QPolygonF outline) : points_(std::move(outline))
{
    if (points_.isEmpty()) return;
    points_ << points_.front();
    along_.reserve(std::size_t(points_.size()));
    double total = 0;
    along_.push_back(0);
    for (qsizetype i = 1; i < points_.size(); ++i) {
        const QPointF d = points_[i] - points_[i - 1];
        total += std::hypot(d.x(), d.y());
        along_.push_back(total);
    }
}

QPointF OutlineWalk::at(double distance) const
{
    if (along_.empty()) return {};
    const double whole = length();
    if (whole <= 0) return points_.front();
    distance = std::fmod(distance, whole);
    if (distance < 0) distance += whole;
    const auto next = std::upper_bound(along_.begin(), along_.end(), distance);
    const auto i = std::size_t(std::clamp<std::ptrdiff_t>(next - along_.begin(), 1, std::ptrdiff_t(along_.size()) - 1));
    const double span = along_[i] - along_[i - 1];
    const double share = span > 0 ? (distance - along_[i - 1]) / span : 0;
    return points_[qsizetype(i - 1)] + (points_[qsizetype(i)] - points_[qsizetype(i - 1)]) * share;
}

} // namespace zelvo
