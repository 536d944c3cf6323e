import QtQuick
import QtQuick.Controls
import ZelvoChat

// The preferences pane, until the preferences window lands: the stored switches with their values,
// the sign-out and the way back.
Column {
    id: preferences

    required property PreferencesModel model

    spacing: 10

    Button {
        text: "Retour"
        onClicked: preferences.model.goBack()
    }
    Label {
        text: "Réglages"
        font.pixelSize: 22
        font.bold: true
    }
    Switch {
        text: "Aperçus des liens"
        checked: preferences.model.showLinkPreviews
        onToggled: preferences.model.showLinkPreviews = checked
    }
    Switch {
        text: "Accepter les wizz"
        checked: preferences.model.acceptWizz
        onToggled: preferences.model.acceptWizz = checked
    }
    Switch {
        text: "Transcrire les messages vocaux"
        checked: preferences.model.automaticVoiceTranscription
        onToggled: preferences.model.automaticVoiceTranscription = checked
    }
    Switch {
        text: "Texte des messages dans les notifications"
        checked: preferences.model.showMessagePreview
        onToggled: preferences.model.showMessagePreview = checked
    }
    Switch {
        text: "Son des notifications dans l’application"
        checked: preferences.model.foregroundSound
        onToggled: preferences.model.foregroundSound = checked
    }
    SignOutButton {
        content: preferences.model.account
    }
}
