import QtQuick
import QtQuick.Controls
import ZelvoChat

// "Confidentialité et sécurité".
PreferencesPane {
    id: pane

    PreferencesSection {
        Switch {
            text: "Aperçus des liens"
            checked: pane.preferences.showLinkPreviews
            onToggled: pane.preferences.showLinkPreviews = checked
        }
    }
}
