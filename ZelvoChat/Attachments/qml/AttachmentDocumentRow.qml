import QtQuick
import QtQuick.Controls
import ZelvoChat

// A document of a message: its name and size beside an "open" or "download" symbol. A click opens
// the saved copy, or downloads and saves it first; the folder chooser shows when there is nowhere
// to save, the save dialog when the file is exported, and an alert tells what failed. What happens
// is the requests' model's; the view only shows it and answers the dialogs.
Item {
    id: row

    required property AttachmentFileRequests files
    property real availableWidth: 300
    property color textColor: palette.windowText

    implicitWidth: Math.min(button.implicitWidth, availableWidth)
    implicitHeight: button.implicitHeight

    AbstractButton {
        id: button
        objectName: "attachmentDocument"
        width: row.width
        enabled: !row.files.busy
        hoverEnabled: true
        padding: Theme.spacingTiny
        Accessible.role: Accessible.Button
        Accessible.name: row.files.help + " " + row.files.name
        ToolTip.visible: hovered
        ToolTip.text: row.files.help
        ToolTip.delay: 600
        onClicked: row.files.rowClicked()

        contentItem: Row {
            spacing: Theme.spacingCompact

            Image {
                objectName: "attachmentDocumentIcon"
                anchors.verticalCenter: parent.verticalCenter
                width: 22
                height: 22
                sourceSize.width: 44
                sourceSize.height: 44
                source: row.files.available ? "qrc:/zelvochat/icons/arrow-up-right-square.svg"
                                            : "qrc:/zelvochat/icons/arrow-down-circle.svg"
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                spacing: Theme.spacingTiny
                Label {
                    objectName: "attachmentFile"
                    width: Math.min(implicitWidth, row.availableWidth - 60)
                    text: row.files.name
                    textFormat: Text.PlainText
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                    color: row.textColor
                }
                Label {
                    text: row.files.sizeText
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.fontCaption
                    opacity: 0.8
                    color: row.textColor
                }
            }
            BusyIndicator {
                objectName: "attachmentDocumentWorking"
                anchors.verticalCenter: parent.verticalCenter
                width: 16
                height: 16
                visible: row.files.working
                running: visible
            }
        }
    }

    AttachmentFileDialogs {
        files: row.files
    }
}
