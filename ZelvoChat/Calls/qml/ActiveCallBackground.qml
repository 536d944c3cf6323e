import QtQuick
import QtQuick.Shapes

// The backdrop of the call room: a flat dark colour, or a red gradient from the top leading corner
// to the bottom trailing one while the user's own screen is shared.
Item {
    id: background

    property bool sharingScreen: false
    property real radius: 0

    objectName: "activeCallBackground"
    Accessible.ignored: true

    Rectangle {
        anchors.fill: parent
        visible: !background.sharingScreen
        radius: background.radius
        color: Qt.rgba(0.14, 0.16, 0.2, 1)
    }
    Shape {
        objectName: "sharingScreenGradient"
        anchors.fill: parent
        visible: background.sharingScreen

        ShapePath {
            id: outline

            readonly property real r: Math.min(background.radius, background.width / 2, background.height / 2)

            strokeWidth: -1
            fillGradient: LinearGradient {
                x1: 0
                y1: 0
                x2: background.width
                y2: background.height
                GradientStop {
                    position: 0
                    color: Qt.rgba(0.78, 0.1, 0.17, 1)
                }
                GradientStop {
                    position: 1
                    color: Qt.rgba(0.58, 0.04, 0.11, 1)
                }
            }
            startX: r
            startY: 0
            PathLine { x: background.width - outline.r; y: 0 }
            PathArc { x: background.width; y: outline.r; radiusX: outline.r; radiusY: outline.r }
            PathLine { x: background.width; y: background.height - outline.r }
            PathArc { x: background.width - outline.r; y: background.height; radiusX: outline.r; radiusY: outline.r }
            PathLine { x: outline.r; y: background.height }
            PathArc { x: 0; y: background.height - outline.r; radiusX: outline.r; radiusY: outline.r }
            PathLine { x: 0; y: outline.r }
            PathArc { x: outline.r; y: 0; radiusX: outline.r; radiusY: outline.r }
        }
    }
}
