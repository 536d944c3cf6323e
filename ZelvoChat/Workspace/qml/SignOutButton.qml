import QtQuick
import QtQuick.Controls
import ZelvoChat

// Signs this device out once the confirmation says what it removes; nothing is removed before
// « Déconnecter ce périphérique » is pressed there. A failure shows in its own alert.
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
        objectName: "signOutConfirmation"
        title: "Déconnecter ce périphérique ?"
        modal: true
        width: 420

        Label {
            width: parent.width
            text: "L’accès à ton compte sera retiré de cet appareil. Les autres appareils restent connectés. "
                  + "Pour revenir, utilise ta clé de récupération ou associe cet appareil depuis une autre "
                  + "session ouverte."
            wrapMode: Text.Wrap
        }

        footer: DialogButtonBox {
            Button {
                text: "Annuler"
                onClicked: confirmation.close()
            }
            Button {
                text: "Déconnecter ce périphérique"
                onClicked: {
                    confirmation.close()
                    signOut.content.onboarding.signOut()
                }
            }
        }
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
        target: signOut.content ? signOut.content.onboarding : null
        function onSignOutFailed(text: string) {
            failure.text = text
            failure.open()
        }
    }
}
