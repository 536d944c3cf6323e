import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// The conversation's scheduled sends, each with the button that cancels it (or removes a failed
// one).
Dialog {
    id: dialog

    required property ScheduledSendsModel sends

    objectName: "scheduledSendsSheet"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 430
    height: 310
    modal: true
    visible: sends.sheetShown
    onClosed: sends.closeSheet()

    ColumnLayout {
        anchors.fill: parent
        spacing: Theme.spacingLarge

        RowLayout {
            Layout.fillWidth: true
            Label {
                text: "Envois programmés"
                font.bold: true
            }
            Item {
                Layout.fillWidth: true
            }
            ToolButton {
                icon.source: "qrc:/zelvochat/icons/xmark.svg"
                display: AbstractButton.IconOnly
                text: "Fermer"
                ToolTip.visible: hovered
                ToolTip.text: text
                onClicked: dialog.sends.closeSheet()
            }
        }
        BusyIndicator {
            visible: dialog.sends.loading
            running: visible
        }
        Label {
            visible: dialog.sends.showsEmptyText
            text: "Aucun envoi en attente."
            opacity: 0.7
        }
        ListView {
            objectName: "scheduledSendsList"
            visible: !dialog.sends.loading
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: dialog.sends
            delegate: RowLayout {
                id: entry
                required property var sendId
                required property string when
                required property bool failed
                required property string action
                width: ListView.view ? ListView.view.width : 0
                ColumnLayout {
                    Label {
                        text: entry.when
                    }
                    Label {
                        visible: entry.failed
                        text: "Envoi impossible"
                        color: Theme.error
                        font.pixelSize: Theme.fontCaption
                    }
                }
                Item {
                    Layout.fillWidth: true
                }
                Button {
                    objectName: "cancelScheduled"
                    flat: true
                    text: entry.action
                    // Qt 6.4's linter reads the sheet's id as unknown inside the delegate; it
                    // resolves at run time.
                    enabled: !dialog.sends.cancelling // qmllint disable unqualified
                    onClicked: dialog.sends.cancel(entry.sendId) // qmllint disable unqualified
                }
            }
        }
        Label {
            visible: dialog.sends.error.length > 0
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: dialog.sends.error
            color: Theme.error
            font.pixelSize: Theme.fontSmall
        }
    }
}
