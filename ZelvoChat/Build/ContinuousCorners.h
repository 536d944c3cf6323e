#pragma once

// Rounded rectangles whose corners have continuous curvature: each corner is a quarter of a
// superellipse that leaves the straight side with no curvature at all and bends gradually,
// instead of a circular arc whose curvature jumps where it meets the side. A corner of "radius"
// r starts 1.6 r from the rectangle's corner, so it looks as round as a circular one of r.

#include <QPainterPath>
#include <QPolygonF>
#include <QRectF>

#include <vector>

namespace zelvo {

class ContinuousCorners {
public:
    // How far along each side a corner of radius 1 reaches.
    static constexpr double extent = 1.6;

    // The outline of `rect` with corners of `radius` (shrunk to fit half of each side), as a
    // closed polygon run clockwise from the end of the top-left corner.
    static QPolygonF outline(const QRectF& rect, double radius);
    // The same outline as a closed path.
    static QPainterPath path(const QRectF& rect, double radius);
};

// Points at distances along a closed outline, from its first point.
class OutlineWalk {
public:
    explicit OutlineWalk(QPolygonF outline);

    double length() const { return along_.empty() ? 0 : along_.back(); }
    // The point `distance` along the outline (wrapping around it).
    QPointF at(double distance) const;

private:
    QPolygonF points_;
    // The distance of each point from the first, then the whole length.
    std::vector<double> along_;
};

} // namespace zelvo
