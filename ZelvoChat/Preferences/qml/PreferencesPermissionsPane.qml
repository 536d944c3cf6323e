import QtQuick
import QtQuick.Controls
import ZelvoChat

// "Autorisations": the application's permissions checklist as the first start showed it, without
// « Terminer »; its states are read when the pane shows and each time the application comes back
// to the front while it does.
PreferencesPane {
    id: pane

    Component.onCompleted: {
        if (pane.permissions)
            pane.permissions.show()
    }
    Component.onDestruction: {
        if (pane.permissions)
            pane.permissions.hide()
    }

    Loader {
        width: pane.width
        active: pane.permissions !== null
        sourceComponent: ApplicationPermissionsChecklist {
            model: pane.permissions // qmllint disable unqualified
        }
    }
    Label {
        visible: pane.permissions === null
        width: pane.width
        wrapMode: Text.Wrap
        text: "Les notifications, le micro et la caméra sont gérés par le bureau."
    }
}
