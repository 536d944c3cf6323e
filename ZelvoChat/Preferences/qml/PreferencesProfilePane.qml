import QtQuick
import QtQuick.Controls
import ZelvoChat

// "Profil": the own name as the account shows it; the profile editor opens from the sidebar's
// own card.
PreferencesPane {
    id: pane

    Label {
        objectName: "preferencesProfileName"
        text: pane.preferences.categories.profileLine.length > 0 ? pane.preferences.categories.profileLine
                                                                 : "Profil sans nom"
        font.pixelSize: Theme.fontTitle
    }
}
