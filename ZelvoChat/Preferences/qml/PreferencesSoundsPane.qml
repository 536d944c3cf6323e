import QtQuick
import ZelvoChat

// "ZelvoBeat": the account's sounds.
PreferencesPane {
    id: pane

    SoundSettingsView {
        objectName: "soundSettings"
        width: pane.width
        model: pane.preferences.sounds
    }
}
