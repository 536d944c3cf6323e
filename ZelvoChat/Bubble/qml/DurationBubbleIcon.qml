import QtQuick
import QtQuick.Shapes
import ZelvoChat

// A small speech bubble that looks like the bubbles a lifetime gives: filled for permanent,
// else outlined with the lifetime's dashes (the icon's shorter ones, never moving).
Item {
    id: icon

    // The lifetime's number of seconds.
    property int lifetime: 0
    property real size: 17
    // None (0): the icon's default line width.
    property real strokeWidth: 0
    property color color: palette.windowText

    readonly property bool permanent: BubbleShapes.isPermanent(lifetime)
    readonly property real lineWidth: BubbleShapes.lineWidth(strokeWidth, true)

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    Shape {
        anchors.centerIn: parent
        width: icon.size
        height: icon.size
        antialiasing: true
        ShapePath {
            fillColor: icon.permanent ? icon.color : "transparent"
            fillRule: ShapePath.WindingFill
            strokeWidth: icon.permanent ? -1 : icon.lineWidth
            strokeColor: icon.color
            strokeStyle: ShapePath.DashLine
            dashPattern: BubbleShapes.dash(icon.lifetime, true, icon.lineWidth)
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.MiterJoin
            miterLimit: 10
            PathSvg { path: BubbleShapes.speechBubblePath(icon.size, icon.size) }
        }
    }
}
