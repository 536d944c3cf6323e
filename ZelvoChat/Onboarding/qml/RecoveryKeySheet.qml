import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// The recovery key: its text once the relay holds a backup sealed with it, its copy, the refresh
// of that backup and its replacement; without a kept key, « Générer une clé » (always confirmed).
ColumnLayout {
    id: sheet

    required property RecoveryKeyView model
    // Closes the sheet.
    property var workspace: null

    spacing: Theme.spacingWide

    RowLayout {
        Layout.fillWidth: true
        Label {
            Layout.fillWidth: true
            text: "Clé de récupération"
            font.pixelSize: Theme.fontTitle
            font.bold: true
        }
        ToolButton {
            objectName: "recoveryKeyClose"
            icon.source: "qrc:/zelvochat/icons/xmark.svg"
            Accessible.name: "Fermer"
            ToolTip.visible: hovered
            ToolTip.text: "Fermer"
            enabled: !sheet.model.working
            onClicked: {
                if (sheet.workspace)
                    sheet.workspace.closeSheet()
            }
        }
    }
    Label {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        text: "Cette clé permet de retrouver ton compte sur un nouvel appareil. Garde-la dans un gestionnaire de mots de passe ou sur papier."
    }

    // The saved key.
    ColumnLayout {
        visible: sheet.model.saved
        Layout.fillWidth: true
        spacing: Theme.spacingCompact
        TextEdit {
            objectName: "recoveryKeyText"
            Layout.fillWidth: true
            text: sheet.model.keyText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.WrapAnywhere
            font.family: "monospace"
            color: Theme.text
        }
        Label {
            objectName: "recoveryKeyNotKept"
            visible: text !== ""
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: sheet.model.keptWarning
            color: Theme.error
        }
        Button {
            objectName: "copyRecoveryKey"
            text: "Copier la clé"
            onClicked: sheet.model.copyKey()
        }
        Button {
            objectName: "refreshBackup"
            text: "↻ Mettre à jour la sauvegarde"
            enabled: !sheet.model.working
            onClicked: sheet.model.refreshBackup()
        }
        Button {
            objectName: "replaceRecoveryKey"
            text: "Remplacer la clé…"
            enabled: !sheet.model.working
            onClicked: sheet.model.confirmsReplacement = true
        }
        Label {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: "Toute personne qui possède cette clé peut accéder à ton compte."
            font.pixelSize: Theme.fontSmall
            opacity: 0.7
        }
    }
    Button {
        objectName: "generateRecoveryKey"
        visible: !sheet.model.saved
        highlighted: true
        text: "Générer une clé"
        enabled: !sheet.model.working
        onClicked: sheet.model.confirmsReplacement = true
    }

    BusyIndicator {
        visible: sheet.model.working
        running: visible
        Layout.preferredWidth: 24
        Layout.preferredHeight: 24
    }
    Label {
        objectName: "recoveryKeyError"
        visible: text !== ""
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: sheet.model.error
        color: Theme.error
    }

    Dialog {
        objectName: "recoveryKeyConfirmation"
        anchors.centerIn: Overlay.overlay
        modal: true
        visible: sheet.model.confirmsReplacement
        title: "Générer une nouvelle clé ?"
        onClosed: sheet.model.confirmsReplacement = false
        Label {
            width: 320
            wrapMode: Text.Wrap
            text: "Si tu as déjà une clé de récupération, elle sera remplacée."
        }
        footer: RowLayout {
            spacing: Theme.spacingCompact
            Item { Layout.fillWidth: true }
            Button {
                text: "Annuler"
                onClicked: sheet.model.confirmsReplacement = false
            }
            Button {
                objectName: "confirmGenerate"
                Layout.rightMargin: Theme.spacingLarge
                Layout.bottomMargin: Theme.spacingLarge
                text: "Générer"
                onClicked: sheet.model.generateNewKey()
            }
        }
    }
}
