import QtQuick
import QtQuick.Controls
import ZelvoChat

// Signs this device out after a confirmation; a failure shows in its own alert.
Item {
    id: signOut

    required property WorkspaceContent content

    implicitWidth: button.implicitWidth
    implicitHeight: button.implicitHeight

    Button {
        id: button
        text: "Déconnecter ce périphérique…"
        onClicked: confirmation.open()
    }

    Dialog {
        id: confirmation
        title: "Déconnecter ce périphérique ?"
        modal: true
        standardButtons: Dialog.Ok | Dialog.Cancel
        onAccepted: signOut.content.signOut()
    }

    Dialog {
        id: failure
        title: "Déconnexion impossible"
        modal: true
        standardButtons: Dialog.Ok
        property string text
        Label {
            text: failure.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
        }
    }

    Connections {
        target: signOut.content
        function onSignOutFailed(text: string) {
            failure.text = text
            failure.open()
        }
    }
}
