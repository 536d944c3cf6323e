import QtQuick
import QtQuick.Controls
import ZelvoChat

// A call's exported notes in a message: a link that reads them into the row as plain text, with a
// link to close them again and the reason when they cannot be read.
Column {
    id: row

    required property SharedMeetingNotesLink notes
    property real availableWidth: 300
    property color textColor: palette.windowText

    spacing: Theme.spacingSmall
    width: Math.min(Math.max(link.implicitWidth, row.notes.isOpen ? row.availableWidth : 0), row.availableWidth)

    AbstractButton {
        id: link
        objectName: "meetingNotesLink"
        enabled: !row.notes.loading
        hoverEnabled: true
        padding: Theme.spacingTiny
        Accessible.role: Accessible.Link
        Accessible.name: row.notes.title
        onClicked: row.notes.isOpen ? row.notes.close() : row.notes.open()

        contentItem: Row {
            spacing: Theme.spacingCompact
            Image {
                anchors.verticalCenter: parent.verticalCenter
                width: 22
                height: 22
                sourceSize.width: 44
                sourceSize.height: 44
                source: "qrc:/zelvochat/icons/doc-text.svg"
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                spacing: Theme.spacingTiny
                Label {
                    text: row.notes.title
                    textFormat: Text.PlainText
                    color: row.textColor
                    font.bold: true
                }
                Label {
                    objectName: "meetingNotesAction"
                    text: row.notes.isOpen ? row.notes.closeText : row.notes.openText
                    textFormat: Text.PlainText
                    color: palette.link
                    font.underline: link.hovered
                }
            }
            BusyIndicator {
                anchors.verticalCenter: parent.verticalCenter
                visible: row.notes.loading
                running: visible
                width: 20
                height: 20
            }
        }
    }

    Label {
        objectName: "meetingNotesError"
        visible: text !== ""
        width: row.width
        text: row.notes.errorText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: row.textColor
    }

    Label {
        objectName: "meetingNotesDocument"
        visible: row.notes.isOpen
        width: row.width
        text: row.notes.document
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: row.textColor
    }
}
