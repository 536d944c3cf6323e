import QtQuick
import QtQuick.Controls
import ZelvoChat

// "Profil": the own profile, its photo, status and names, edited in place; without an account
// directory, the name the account shows.
PreferencesPane {
    id: pane

    Loader {
        width: parent.width
        active: pane.preferences.ownProfile !== null
        sourceComponent: OwnProfileView {
            model: pane.preferences.ownProfile // qmllint disable unqualified
            implicitHeight: contentHeight
        }
    }
    Label {
        objectName: "preferencesProfileName"
        visible: pane.preferences.ownProfile === null
        text: pane.preferences.categories.profileLine.length > 0 ? pane.preferences.categories.profileLine
                                                                 : "Profil sans nom"
        font.pixelSize: Theme.fontTitle
    }
}
