import QtQuick
import QtQuick.Controls
import ZelvoChat

// The update sheet: the check the user started, the offer with « Installer » and « Plus tard »,
// the download, and what went wrong. Every step is the facade's; the sheet only shows it.
Dialog {
    id: sheet
    objectName: "updateSheet"

    required property SoftwareUpdates updates

    anchors.centerIn: parent
    width: Math.max(420, Math.min(parent.width - 2 * Theme.spacingLarge, 520))
    modal: true
    visible: sheet.updates !== null && sheet.updates.shown
    title: sheet.updates ? sheet.updates.title : ""
    closePolicy: Popup.NoAutoClose

    Column {
        width: parent.width
        spacing: Theme.spacingLarge
        Row {
            spacing: Theme.spacingCompact
            visible: sheet.updates !== null && sheet.updates.working
            BusyIndicator {
                width: 20
                height: 20
                running: parent.visible
            }
        }
        Label {
            objectName: "updateMessage"
            width: parent.width
            wrapMode: Text.Wrap
            text: sheet.updates ? sheet.updates.message : ""
        }
        Row {
            anchors.right: parent.right
            spacing: Theme.spacingCompact
            Button {
                objectName: "updateLater"
                visible: sheet.updates !== null && sheet.updates.offering
                text: "Plus tard"
                onClicked: sheet.updates.later()
            }
            Button {
                objectName: "updateInstall"
                visible: sheet.updates !== null && sheet.updates.offersInstall
                text: "Installer"
                highlighted: true
                onClicked: sheet.updates.install()
            }
            Button {
                objectName: "updateClose"
                visible: sheet.updates !== null && sheet.updates.closable
                text: "Fermer"
                onClicked: sheet.updates.close()
            }
        }
    }
}
