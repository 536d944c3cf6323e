import QtQuick
import QtQuick.Controls
import ZelvoChat

// Over the content it covers: the call's shared notes, while this host is the one that presents
// them. The rest of the content stays within reach.
Item {
    id: host

    required property CallNotesHostModel model

    Rectangle {
        objectName: "callNotesOverlay"
        visible: host.model.showsOverlay
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.margins: 12
        width: Math.min(320, host.width / 2)
        radius: 10
        color: host.palette.window
        border.color: Qt.rgba(0, 0, 0, 0.2)

        ScrollView {
            id: scroll
            anchors.fill: parent
            anchors.margins: 12
            clip: true
            Label {
                objectName: "callNotesText"
                width: scroll.availableWidth
                // Written by the people of the call.
                text: host.model.notes.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
            }
        }
    }
}
