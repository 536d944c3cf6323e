import QtQuick
import QtQuick.Controls
import ZelvoChat

// The one switch that lets chosen contacts see that another application holds the camera or the
// microphone, with its note; the permissions checklist and the calls pane both show it, bound to
// the same setting.
Column {
    id: toggle

    required property ApplicationPermissionsView model
    // The switch's name where it shows, for whoever looks for it.
    property string switchName

    spacing: Theme.spacingSmall

    Switch {
        objectName: toggle.switchName
        width: toggle.width
        text: "Partager l’activité caméra et micro des autres applications"
        checked: toggle.model.sharesCallAvailability
        onToggled: toggle.model.sharesCallAvailability = checked
    }
    Label {
        width: toggle.width
        wrapMode: Text.Wrap
        text: "Choisis les contacts qui peuvent voir cette activité dans les réglages de chaque conversation, sous « Ce que je partage ». Le nom de l’app, le son et l’image restent privés."
        font.pixelSize: Theme.fontCaption
        opacity: 0.7
    }
}
