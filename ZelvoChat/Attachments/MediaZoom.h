#pragma once

// The zoom of a picture in its area: a scale from 1 to 4 and the offset of the picture from its
// centred place, which never lets an edge of the picture come inside the area's edge. The photo
// window zooms in steps from its menu, by pinching, by the wheel and by dragging when zoomed.

#include <QPointF>
#include <QSizeF>

#include <array>

namespace zelvo {

struct MediaZoom {
    static constexpr double minimum = 1;
    static constexpr double maximum = 4;
    static constexpr std::array<double, 7> steps{1, 1.25, 1.5, 2, 2.5, 3, 4};

    double scale = 1;
    QPointF offset;

    bool operator==(const MediaZoom&) const = default;

    // The picture's size fitted into the area, its aspect kept; the area itself for an empty one.
    static QSizeF fitted(const QSizeF& picture, const QSizeF& view);
    // How far the picture may move from the centre at scale `k`, per axis.
    static QSizeF bound(const QSizeF& content, double k, const QSizeF& view);
    static QPointF limited(const QPointF& offset, const QSizeF& bound);

    // Scales by `factor` around `anchor` (view coordinates, origin at the top left): the content
    // point under the anchor stays under it.
    void zoom(double factor, const QPointF& anchor, const QSizeF& content, const QSizeF& view);
    // The next step up (past scale + 0.01; 4 past the last), the next down (1 below the first);
    // back at 1 the picture is centred again.
    void zoomIn();
    void zoomOut();
    void reset() { *this = {}; }
    // A pinch that ended at `magnification` of the scale it started from.
    void endPinch(double magnification, const QSizeF& content, const QSizeF& view);
    // A drag that ended `translation` away from the committed offset; only when zoomed.
    void endDrag(const QPointF& translation, const QSizeF& content, const QSizeF& view);

    // The scale and offset drawn while a pinch and a drag run.
    double liveScale(double magnification) const;
    QPointF liveOffset(double magnification, const QPointF& translation, const QSizeF& content,
                       const QSizeF& view) const;
};

// The wheel's zoom factor: e^(amount × 0.012) for a trackpad's precise scrolling, e^(amount × 0.14)
// per line of a mouse wheel.
double mediaWheelFactor(double verticalAmount, bool precise);

} // namespace zelvo
