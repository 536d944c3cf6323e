import QtQuick
import QtQuick.Controls
import ZelvoChat

// The confirmation a deletion for everyone waits for.
Dialog {
    id: dialog
    objectName: "deletionDialog"

    required property TranscriptPaneModel pane

    anchors.centerIn: parent
    modal: true
    title: dialog.pane.deletionQuestion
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
    onAccepted: dialog.pane.confirmDeletion()
    onRejected: dialog.pane.cancelDeletion()
    Connections {
        target: dialog.pane
        function onDeletionChanged() {
            if (dialog.pane.confirmingDeletion) dialog.open()
            else dialog.close()
        }
    }
}
