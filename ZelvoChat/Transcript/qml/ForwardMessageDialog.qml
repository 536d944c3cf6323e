pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import ZelvoChat

// « Transférer »: the destinations to choose from, then the chosen one with the send button, the
// progress of an album and the failure in red. While it sends nothing closes it.
Item {
    id: host

    required property ForwardMessageSheet sheet

    Dialog {
        id: dialog
        objectName: "forwardSheet"

        parent: Overlay.overlay
        anchors.centerIn: parent
        visible: true
        width: 400
        height: 340
        modal: true
        title: host.sheet.title
        closePolicy: host.sheet.closable ? Popup.CloseOnEscape : Popup.NoAutoClose
        onClosed: host.sheet.close()

        ListView {
            objectName: "forwardDestinations"
            anchors.fill: parent
            visible: host.sheet.choosing
            clip: true
            model: host.sheet.destinations
            ScrollBar.vertical: ScrollBar {}
            delegate: ItemDelegate {
                id: destination
                objectName: "forwardDestination"
                required property forwardDestination modelData
                required property int index
                width: ListView.view.width
                text: destination.modelData.name
                contentItem: Row {
                    spacing: Theme.spacingMedium
                    ProfileAvatar {
                        visible: !destination.modelData.isGroup
                        anchors.verticalCenter: parent.verticalCenter
                        size: 32
                        picture: destination.modelData.avatar
                    }
                    GroupAvatar {
                        visible: destination.modelData.isGroup
                        anchors.verticalCenter: parent.verticalCenter
                        picture: destination.modelData.groupAvatar
                    }
                    Label {
                        anchors.verticalCenter: parent.verticalCenter
                        text: destination.modelData.name
                        textFormat: Text.PlainText
                    }
                }
                onClicked: host.sheet.choose(destination.index)
            }
        }

        Column {
            anchors.fill: parent
            visible: !host.sheet.choosing
            spacing: Theme.spacingLarge
            Row {
                spacing: Theme.spacing
                IconImage {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: host.sheet.destinationIsGroup
                    source: "qrc:/zelvochat/icons/person-2-fill.svg"
                    sourceSize.width: 18
                    sourceSize.height: 18
                    color: dialog.palette.windowText
                }
                Label {
                    objectName: "forwardDestinationName"
                    anchors.verticalCenter: parent.verticalCenter
                    text: host.sheet.destinationName
                    textFormat: Text.PlainText
                    font.bold: true
                }
            }
            Label {
                objectName: "forwardProgress"
                visible: text !== ""
                text: host.sheet.progressText
                textFormat: Text.PlainText
                font.pixelSize: Theme.fontCaption
            }
            Label {
                objectName: "forwardError"
                visible: text !== ""
                width: parent.width
                wrapMode: Text.Wrap
                text: host.sheet.error
                textFormat: Text.PlainText
                color: Theme.error
            }
            Button {
                objectName: "forwardSend"
                text: host.sheet.sendTitle
                enabled: !host.sheet.sending
                onClicked: host.sheet.startSending()
            }
            BusyIndicator {
                running: host.sheet.sending
                visible: host.sheet.sending
            }
            Button {
                objectName: "forwardChangeDestination"
                visible: host.sheet.showsChangeDestination
                enabled: !host.sheet.sending
                flat: true
                text: "Changer de destination"
                onClicked: host.sheet.changeDestination()
            }
        }

        footer: DialogButtonBox {
            Button {
                objectName: "forwardClose"
                text: "Fermer"
                enabled: host.sheet.closable
                onClicked: host.sheet.close()
            }
        }
    }
}
