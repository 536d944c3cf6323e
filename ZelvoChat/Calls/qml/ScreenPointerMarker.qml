import QtQuick
import QtQuick.Controls
import ZelvoChat

// One red pointer: a red dot in a white ring, its owner's name hanging below it and growing to
// the left. The item is the dot; the name reaches out of it.
Item {
    id: marker

    required property string name
    // Where the name stands over the dot, for a window cut to the marker's shape.
    readonly property rect nameFrame: Qt.rect(label.x, label.y, label.width, label.height)

    width: 12
    height: 12

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Theme.danger
        border.color: Theme.onFill
        border.width: 1.5
    }
    Label {
        id: label

        objectName: "screenPointerName"
        // The right edge 8 points left of the dot's, 17 points below its top.
        x: marker.width - 8 - width
        y: 17
        width: Math.min(implicitWidth, 160)
        leftPadding: Theme.spacingSmall
        rightPadding: Theme.spacingSmall
        topPadding: Theme.spacingTiny
        bottomPadding: Theme.spacingTiny
        text: marker.name
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        horizontalAlignment: Text.AlignRight
        color: Theme.onFill
        font.pixelSize: Theme.fontTiny
        font.weight: Font.Medium
        background: Rectangle {
            radius: 3
            color: Theme.alpha(Theme.shade, 0.8)
        }
    }
}
