import QtQuick
import QtQuick.Controls
import ZelvoChat

// The confirmation a deletion for everyone waits for.
Dialog {
    id: dialog
    objectName: "deletionDialog"

    required property MessageDeletionConfirmation confirmation

    anchors.centerIn: parent
    modal: true
    title: dialog.confirmation.question
    closePolicy: Popup.CloseOnEscape

    footer: Row {
        spacing: Theme.spacing
        padding: Theme.spacingLarge
        layoutDirection: Qt.RightToLeft
        Button {
            objectName: "deletionConfirm"
            text: "Supprimer"
            onClicked: dialog.accept()
        }
        Button {
            objectName: "deletionCancel"
            text: "Annuler"
            onClicked: dialog.reject()
        }
    }
    onAccepted: dialog.confirmation.confirm()
    onRejected: dialog.confirmation.cancel()
    Connections {
        target: dialog.confirmation
        function onChanged() {
            if (dialog.confirmation.confirming) dialog.open()
            else dialog.close()
        }
    }
}
