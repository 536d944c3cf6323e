import QtQuick
import QtQuick.Controls
import ZelvoChat

// "Autorisations": what the desktop decides for the application.
PreferencesPane {
    id: pane

    Label {
        width: pane.width
        wrapMode: Text.Wrap
        text: "Les notifications, le micro et la caméra sont gérés par le bureau. Sur cet ordinateur, la caméra est accessible à toutes les applications de ta session."
    }
}
