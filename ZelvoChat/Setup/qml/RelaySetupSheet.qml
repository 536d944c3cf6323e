import QtQuick
import QtQuick.Controls
import ZelvoChat

// The relay set-up form as a sheet: this device's relay settings and, unless only this device is
// set up, the other device of a one-to-one pairing. The form decides and saves; closing it is its
// own "Annuler", and a refused save keeps the sheet open with the reason.
Dialog {
    id: sheet

    required property SetupView form

    objectName: "relaySetup"
    anchors.centerIn: Overlay.overlay
    width: 560
    modal: true
    closePolicy: Popup.CloseOnEscape
    title: sheet.form.title
    onRejected: sheet.form.cancel()

    Column {
        width: parent.width
        spacing: Theme.spacing

        Label {
            visible: sheet.form.showsThisDevice
            text: "Cet appareil"
            font.bold: true
        }
        Label {
            visible: sheet.form.showsThisDevice
            width: parent.width
            text: "Clé publique : " + sheet.form.publicKey
            textFormat: Text.PlainText
            wrapMode: Text.WrapAnywhere
            font.family: "monospace"
        }
        Button {
            visible: sheet.form.showsThisDevice
            text: "Partager la clé publique"
            onClicked: sheet.form.sharePublicKey()
        }
        TextField {
            visible: sheet.form.showsThisDevice
            width: parent.width
            placeholderText: "Adresse du relais"
            text: sheet.form.address
            onTextEdited: sheet.form.address = text
            Component.onCompleted: sheet.form.normalizeAddress()
        }
        TextField {
            visible: sheet.form.showsThisDevice
            width: parent.width
            placeholderText: "Identifiant de cet appareil"
            text: sheet.form.deviceID
            onTextEdited: sheet.form.deviceID = text
        }
        TextField {
            visible: sheet.form.showsThisDevice
            width: parent.width
            placeholderText: "Jeton de cet appareil"
            echoMode: TextInput.Password
            text: sheet.form.token
            onTextEdited: sheet.form.token = text
        }

        Label {
            visible: sheet.form.showsOtherDevice
            text: "Autre appareil"
            font.bold: true
        }
        TextField {
            visible: sheet.form.showsOtherDevice
            width: parent.width
            placeholderText: "Nom affiché"
            text: sheet.form.peerName
            onTextEdited: sheet.form.peerName = text
        }
        TextField {
            visible: sheet.form.showsOtherDevice
            enabled: sheet.form.peerIDEditable
            width: parent.width
            placeholderText: "Identifiant de l’autre appareil"
            text: sheet.form.peerID
            onTextEdited: sheet.form.peerID = text
        }
        TextField {
            visible: sheet.form.showsOtherDevice
            width: parent.width
            placeholderText: "Clé publique vérifiée"
            text: sheet.form.peerKey
            onTextEdited: sheet.form.peerKey = text
        }
        Label {
            visible: sheet.form.showsOtherDevice
            width: parent.width
            text: "Compare cette clé avec celle affichée sur l’autre appareil avant d’enregistrer."
            wrapMode: Text.Wrap
            font.pixelSize: Theme.fontCaption
            opacity: 0.7
        }

        Label {
            visible: sheet.form.error !== ""
            width: parent.width
            text: sheet.form.error
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.error
        }
        Row {
            spacing: Theme.spacing
            Button {
                text: "Annuler"
                onClicked: sheet.form.cancel()
            }
            Button {
                objectName: "saveRelaySetup"
                text: "Enregistrer"
                highlighted: true
                onClicked: sheet.form.saveFromView()
            }
        }
    }
}
