import QtQuick
import QtQuick.Controls
import QtQuick.Shapes
import ZelvoChat

// The time of a message, then a clock while it is sent, else its ticks. One element for
// assistive technologies, which read its description.
Row {
    id: line

    required property bubbleTimestamp timestamp
    property color color: Theme.onFill

    spacing: Theme.spacingSmall
    visible: timestamp.shown
    Accessible.role: Accessible.StaticText
    Accessible.name: timestamp.spoken

    TimestampTimeText {
        anchors.verticalCenter: parent.verticalCenter
        visible: line.timestamp.time.length > 0
        text: line.timestamp.time
        opacity: 0.64
        color: line.color
    }
    // The clock while the message is on its way to the relay.
    Loader {
        anchors.verticalCenter: parent.verticalCenter
        active: line.timestamp.sending
        visible: active
        sourceComponent: Shape {
            objectName: "sendingClock"
            width: 14
            height: 12
            antialiasing: true
            ShapePath {
                fillColor: "transparent"
                strokeColor: line.color // qmllint disable unqualified
                strokeWidth: 1.3
                capStyle: ShapePath.RoundCap
                startX: 12
                startY: 6
                PathArc { x: 2; y: 6; radiusX: 5; radiusY: 5 }
                PathArc { x: 12; y: 6; radiusX: 5; radiusY: 5 }
                PathMove { x: 7; y: 3 }
                PathLine { x: 7; y: 6 }
                PathLine { x: 9.2; y: 7.4 }
            }
        }
    }
    MessageReceiptMark {
        id: ticks
        objectName: "receiptTicks"
        anchors.verticalCenter: parent.verticalCenter
        visible: line.timestamp.ticks
        doubleTick: line.timestamp.doubleTick
        tinted: line.timestamp.tinted
        color: line.timestamp.tinted ? line.timestamp.tint : line.color
        opacity: line.timestamp.tickOpacity
        // The tooltip is made the first time the pointer rests on the ticks, not with every row.
        function showLabel(shown: bool) {
            if (shown)
                ToolTip.show(line.timestamp.tickLabel)
            else
                ToolTip.hide()
        }
        HoverHandler {
            onHoveredChanged: ticks.showLabel(hovered)
        }
    }
}
