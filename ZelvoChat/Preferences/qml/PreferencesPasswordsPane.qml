import QtQuick
import QtQuick.Controls
import ZelvoChat

// "Mots de passe": the password vault is an application of its own.
PreferencesPane {
    id: pane

    Label {
        width: pane.width
        wrapMode: Text.Wrap
        text: "Le coffre de mots de passe est une application à part. Ouvre-la depuis le lien de ton compte."
    }
}
