import QtQuick
import QtQuick.Shapes

// One tick, or two whose second starts on the first, on a 14 by 12 grid.
Shape {
    id: mark

    property bool doubleTick: false
    property color color: "white"
    // Drawn in the read tint.
    property bool tinted: false

    implicitWidth: 14
    implicitHeight: 12
    antialiasing: true

    readonly property real sx: width / 14
    readonly property real sy: height / 12

    ShapePath {
        fillColor: "transparent"
        strokeColor: mark.color
        strokeWidth: 1.45
        capStyle: ShapePath.RoundCap
        joinStyle: ShapePath.RoundJoin
        miterLimit: 10
        startX: (mark.doubleTick ? 1 : 3) * mark.sx
        startY: 6.5 * mark.sy
        PathLine { x: (mark.doubleTick ? 3.5 : 5.5) * mark.sx; y: 9 * mark.sy }
        PathLine { x: (mark.doubleTick ? 9.2 : 11.2) * mark.sx; y: 3.1 * mark.sy }
    }
    ShapePath {
        fillColor: "transparent"
        strokeColor: mark.doubleTick ? mark.color : "transparent"
        strokeWidth: mark.doubleTick ? 1.45 : -1
        capStyle: ShapePath.RoundCap
        joinStyle: ShapePath.RoundJoin
        startX: 7.6 * mark.sx
        startY: 8.3 * mark.sy
        PathLine { x: 8.3 * mark.sx; y: 9 * mark.sy }
        PathLine { x: 13 * mark.sx; y: 3.1 * mark.sy }
    }
}
