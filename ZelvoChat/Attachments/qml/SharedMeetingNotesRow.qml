import QtQuick
import QtQuick.Controls
import ZelvoChat

// A call's exported notes in a message: a link that opens them read-only in a sheet, with the
// reason under it when they cannot be had. The sheet's web view is made only while a document is
// open, so the web engine loads with the first notes read and not with the transcript.
Column {
    id: row

    required property SharedMeetingNotesLink notes
    property real availableWidth: 300
    property color textColor: palette.windowText

    spacing: Theme.spacingSmall
    width: Math.min(Math.max(link.implicitWidth, error.visible ? error.implicitWidth : 0), row.availableWidth)

    ToolButton {
        id: link
        objectName: "meetingNotesLink"
        text: row.notes.openText
        enabled: row.notes.canOpen
        flat: true
        icon.source: "qrc:/zelvochat/icons/doc-text.svg"
        icon.width: 16
        icon.height: 16
        icon.color: row.textColor
        palette.buttonText: row.textColor
        Accessible.role: Accessible.Link
        onClicked: row.notes.open()
    }

    Label {
        id: error
        objectName: "meetingNotesError"
        visible: text !== ""
        width: Math.min(implicitWidth, row.availableWidth)
        text: row.notes.errorText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.fontCaption
        color: row.textColor
        opacity: 0.7
    }

    Dialog {
        id: sheet
        objectName: "meetingNotesDocumentSheet"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.max(520, parent ? parent.width * 0.6 : 0)
        height: Math.max(420, parent ? parent.height * 0.7 : 0)
        padding: 0
        modal: true
        closePolicy: Popup.CloseOnEscape
        visible: row.notes.reading !== null
        onClosed: row.notes.close()

        Item {
            anchors.fill: parent
            Loader {
                id: document
                objectName: "meetingNotesDocument"
                anchors.top: parent.top
                anchors.bottom: divider.top
                width: parent.width
                active: row.notes.reading !== null
                source: "qrc:/ZelvoChat/SharedMeetingNotesDocumentView.qml"
                onLoaded: item.document = row.notes.reading
            }
            Rectangle {
                id: divider
                anchors.bottom: close.top
                anchors.bottomMargin: Theme.spacingLarge
                width: parent.width
                height: 1
                color: Theme.windowText
                opacity: 0.15
            }
            Button {
                id: close
                objectName: "meetingNotesClose"
                anchors.bottom: parent.bottom
                anchors.bottomMargin: Theme.spacingLarge
                anchors.horizontalCenter: parent.horizontalCenter
                text: row.notes.closeText
                onClicked: row.notes.close()
            }
            // Escape closes the sheet wherever the focus is, also inside the document.
            Shortcut {
                sequence: "Escape"
                enabled: sheet.visible
                onActivated: row.notes.close()
            }
        }
    }
}
