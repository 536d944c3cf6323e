import QtQuick
import QtQuick.Controls
import ZelvoChat

// "Mots de passe": the password vault is an application of its own; the button starts it, and an
// alert says so when this computer has nothing that opens it.
PreferencesPane {
    id: pane

    readonly property PasswordVaultShortcut vault: pane.preferences ? pane.preferences.passwordVault : null

    PreferencesSection {
        title: "Coffre ZelvoChat"
        Button {
            objectName: "openPasswordVault"
            text: "Ouvrir le coffre"
            onClicked: pane.vault.openVault()
        }
        Label {
            width: parent ? parent.width : implicitWidth
            wrapMode: Text.Wrap
            text: "Le coffre est une application dédiée. Tu peux joindre une copie KDBX chiffrée à une conversation."
            font.pixelSize: Theme.fontCaption
            opacity: 0.7
        }
    }

    Connections {
        target: pane.vault
        function onUnavailableChanged() {
            if (pane.vault.unavailable)
                unavailable.open()
            else
                unavailable.close()
        }
    }

    Dialog {
        id: unavailable
        objectName: "passwordVaultUnavailable"
        title: "Coffre ZelvoChat indisponible"
        modal: true
        anchors.centerIn: Overlay.overlay
        width: 380
        closePolicy: Popup.CloseOnEscape
        onClosed: pane.vault.dismiss()

        Column {
            width: parent.width
            spacing: Theme.spacingMedium
            Label {
                objectName: "passwordVaultUnavailableMessage"
                width: parent.width
                wrapMode: Text.Wrap
                text: "Installe l’application Coffre ZelvoChat sur cet appareil pour l’ouvrir depuis les réglages."
            }
            Button {
                objectName: "passwordVaultUnavailableOk"
                text: "OK"
                onClicked: pane.vault.dismiss()
            }
        }
    }
}
