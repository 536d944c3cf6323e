import QtQuick
import QtQuick.Shapes
import ZelvoChat

// The four corners outside a rounded frame, painted in the colour behind it. `clip` cuts a
// picture square, and a video's own corners come through a rounded parent; the shader effects
// that would round them are not there under the software renderer, so the corners are covered.
Shape {
    id: mask

    property real radius: 0
    // What lies behind the frame: the panel the picture sits on.
    property color backdrop: Theme.window

    objectName: "roundedCornerMask"
    Accessible.ignored: true

    ShapePath {
        id: cut

        readonly property real r: Math.max(0, Math.min(mask.radius, mask.width / 2, mask.height / 2))

        strokeWidth: -1
        fillColor: mask.backdrop
        // The frame's whole rectangle less its rounded inside: the corners alone are filled.
        fillRule: ShapePath.OddEvenFill
        startX: 0
        startY: 0
        PathLine { x: mask.width; y: 0 }
        PathLine { x: mask.width; y: mask.height }
        PathLine { x: 0; y: mask.height }
        PathLine { x: 0; y: 0 }
        PathMove { x: cut.r; y: 0 }
        PathLine { x: mask.width - cut.r; y: 0 }
        PathArc { x: mask.width; y: cut.r; radiusX: cut.r; radiusY: cut.r }
        PathLine { x: mask.width; y: mask.height - cut.r }
        PathArc { x: mask.width - cut.r; y: mask.height; radiusX: cut.r; radiusY: cut.r }
        PathLine { x: cut.r; y: mask.height }
        PathArc { x: 0; y: mask.height - cut.r; radiusX: cut.r; radiusY: cut.r }
        PathLine { x: 0; y: cut.r }
        PathArc { x: cut.r; y: 0; radiusX: cut.r; radiusY: cut.r }
    }
}
