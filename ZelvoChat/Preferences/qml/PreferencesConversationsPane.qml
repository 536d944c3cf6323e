import QtQuick
import QtQuick.Controls
import ZelvoChat

// "Conversations": wizz, the transcription of voice messages, automatic downloads and screen
// captures.
PreferencesPane {
    id: pane

    PreferencesSection {
        Switch {
            objectName: "acceptWizz"
            text: "Accepter les Weed"
            checked: pane.preferences.acceptWizz
            onToggled: pane.preferences.acceptWizz = checked
        }
        Switch {
            objectName: "automatic-voice-transcription"
            text: "Transcrire automatiquement les messages vocaux"
            checked: pane.preferences.automaticVoiceTranscription
            onToggled: pane.preferences.automaticVoiceTranscription = checked
        }
        Label {
            width: parent ? parent.width : implicitWidth
            wrapMode: Text.Wrap
            text: "La transcription se fait sur cet appareil. Elle peut être citée dans une réponse. Désactive cette option pour la lancer à la demande avec le bouton Transcrire."
            font.pixelSize: Theme.fontCaption
            opacity: 0.7
        }
    }
    DownloadSettingsView {
        objectName: "downloadSettings"
        width: pane.width
        model: pane.preferences.downloads
    }
}
