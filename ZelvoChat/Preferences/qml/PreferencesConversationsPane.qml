import QtQuick
import QtQuick.Controls
import ZelvoChat

// "Conversations": wizz, the transcription of voice messages, automatic downloads and screen
// captures.
PreferencesPane {
    id: pane

    PreferencesSection {
        Switch {
            text: "Accepter les wizz"
            checked: pane.preferences.acceptWizz
            onToggled: pane.preferences.acceptWizz = checked
        }
        Switch {
            text: "Transcrire les messages vocaux"
            checked: pane.preferences.automaticVoiceTranscription
            onToggled: pane.preferences.automaticVoiceTranscription = checked
        }
    }
    DownloadSettingsView {
        objectName: "downloadSettings"
        width: pane.width
        model: pane.preferences.downloads
    }
}
