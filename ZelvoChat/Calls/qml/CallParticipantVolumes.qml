import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// The participants' volumes in the participants panel, with the automatic volume.
ColumnLayout {
    id: section

    required property CallParticipantVolumesModel volumes

    objectName: "participantVolumes"
    visible: section.volumes.count > 0
    spacing: Theme.spacingCompact

    Switch {
        objectName: "participantVolumeAutomatic"
        text: section.volumes.adjustsVolumeText
        checked: section.volumes.adjustsVolume
        onToggled: section.volumes.setAdjustsVolume(checked)
    }
    // A column, not the layout itself: the rows come and go with the model.
    Column {
        Layout.fillWidth: true
        spacing: Theme.spacingSmall

        Repeater {
            model: section.volumes
            delegate: CallParticipantVolumeSlider {
                volumes: section.volumes // qmllint disable unqualified
                width: section.width // qmllint disable unqualified
            }
        }
    }
}
