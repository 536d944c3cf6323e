import QtQuick
import QtQuick.Controls
import ZelvoChat

// "À propos": the version and how the application works at night.
PreferencesPane {
    id: pane

    PreferencesSection {
        Label {
            objectName: "preferencesVersion"
            text: "Version " + pane.preferences.versionText
        }
    }
    PreferencesSection {
        title: "Fonctionnement"
        Switch {
            text: "Espacer les vérifications la nuit"
            checked: pane.preferences.slowAtNight
            onToggled: pane.preferences.slowAtNight = checked
        }
    }
}
