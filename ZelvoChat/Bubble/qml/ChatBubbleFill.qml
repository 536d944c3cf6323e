import QtQuick
import QtQuick.Shapes
import ZelvoChat

// The rounded background of a bubble as its look says: a white backing under a blue, the fill,
// the bottom sheen of a permanent message, and the remaining-life stroke of an ephemeral one,
// whose dots march while `marching`. Decorative: it takes no clicks and says nothing.
Item {
    id: fill

    required property bubbleLook look
    property bool marching: false
    // Which of the twelve phases of the marching dots shows.
    property int frame: 0

    Accessible.ignored: true

    Shape {
        anchors.fill: parent
        // The bubble's edges stay smooth on every backend.
        antialiasing: true
        // A part the look leaves out has no size, so nothing of it is laid out.
        BubbleShapePath {
            w: fill.look.whiteBacking ? fill.width : 0
            h: fill.look.whiteBacking ? fill.height : 0
            fillColor: fill.look.whiteBacking ? "white" : "transparent"
        }
        BubbleShapePath {
            w: fill.width
            h: fill.height
            fillColor: fill.look.fill
        }
        // A thin shadow line with a light edge under it, along the bottom 10 points.
        BubbleShapePath {
            w: fill.look.sheen ? fill.width : 0
            h: fill.look.sheen ? fill.height : 0
            fillColor: "transparent"
            fillGradient: fill.look.sheen ? sheen : null
        }
        BubbleShapePath {
            w: fill.look.stroke ? fill.width : 0
            h: fill.look.stroke ? fill.height : 0
            inset: 0.7
            fillColor: "transparent"
            strokeWidth: fill.look.stroke ? fill.look.lineWidth : -1
            strokeColor: fill.strokeColor
            strokeStyle: ShapePath.DashLine
            dashPattern: fill.look.dashPattern
            // The march's phase, a twelfth of the period per frame, in line widths.
            dashOffset: fill.marching && fill.look.lineWidth > 0 ? fill.frame / 12 * 4.1 / fill.look.lineWidth : 0
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.MiterJoin
            miterLimit: 10
        }
    }

    readonly property color strokeColor: Qt.rgba(look.strokeColor.r, look.strokeColor.g, look.strokeColor.b, 0.44)

    LinearGradient {
        id: sheen
        x1: 0
        y1: fill.height - 10
        x2: 0
        y2: fill.height
        GradientStop { position: 0; color: "transparent" }
        GradientStop { position: 0.73; color: Qt.rgba(0, 0, 0, 0.12) }
        GradientStop { position: 0.899; color: Qt.rgba(0, 0, 0, 0.22) }
        GradientStop { position: 0.9; color: Qt.rgba(1, 1, 1, 0.22) }
        GradientStop { position: 1; color: Qt.rgba(1, 1, 1, 0.22) }
    }
}
