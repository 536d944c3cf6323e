import QtQuick
import QtQuick.Shapes

// The bubble's outline: a rounded rectangle of `w` by `h` with corners of `radius`, moved in by
// `inset` on every side. Every part of a bubble's fill is drawn on it.
ShapePath {
    id: path

    property real w: 0
    property real h: 0
    property real radius: 14
    property real inset: 0

    readonly property real r: Math.max(0, Math.min(radius - inset, (w - 2 * inset) / 2, (h - 2 * inset) / 2))
    readonly property real left: inset
    readonly property real top: inset
    readonly property real right: w - inset
    readonly property real bottom: h - inset

    strokeWidth: -1
    startX: path.left + path.r
    startY: path.top

    PathLine { x: path.right - path.r; y: path.top }
    PathArc { x: path.right; y: path.top + path.r; radiusX: path.r; radiusY: path.r }
    PathLine { x: path.right; y: path.bottom - path.r }
    PathArc { x: path.right - path.r; y: path.bottom; radiusX: path.r; radiusY: path.r }
    PathLine { x: path.left + path.r; y: path.bottom }
    PathArc { x: path.left; y: path.bottom - path.r; radiusX: path.r; radiusY: path.r }
    PathLine { x: path.left; y: path.top + path.r }
    PathArc { x: path.left + path.r; y: path.top; radiusX: path.r; radiusY: path.r }
}
