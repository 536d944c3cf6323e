import QtQuick
import ZelvoChat

// The time of a message shown outside its fill (a big emoji, a picture): white on a dark capsule
// with a faint shadow under it, so it reads over any surface.
Item {
    id: capsule

    required property bubbleTimestamp timestamp

    implicitWidth: line.implicitWidth + 8
    implicitHeight: line.implicitHeight + 2

    Rectangle {
        x: 0
        y: 1
        width: parent.width
        height: parent.height
        radius: height / 2
        color: Theme.alpha(Theme.shade, 0.2)
    }
    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Theme.alpha(Theme.shade, 0.52)
    }
    MessageTimestampLine {
        id: line
        x: 4
        y: 1
        timestamp: capsule.timestamp
        color: Theme.onFill
    }
}
