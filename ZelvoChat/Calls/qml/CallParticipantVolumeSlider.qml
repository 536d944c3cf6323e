import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// One participant's volume, 0 % to 200 %: the slider, and the percentage that sets it back to
// 100 %.
RowLayout {
    id: row

    required property CallParticipantVolumesModel volumes
    required property string identity
    required property string name
    required property real volume
    required property string volumeText
    required property string accessibleName

    objectName: "participantVolumeRow"
    spacing: Theme.spacing

    Label {
        text: row.name
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pixelSize: Theme.fontSmall
        Layout.preferredWidth: 110
    }
    Image {
        source: "qrc:/zelvochat/icons/speaker-wave.svg"
        sourceSize.width: 14
        sourceSize.height: 14
        opacity: 0.6
        Accessible.ignored: true
    }
    Slider {
        objectName: "participantVolumeSlider"
        Layout.fillWidth: true
        from: 0
        to: 2
        stepSize: 0.05
        snapMode: Slider.SnapAlways
        value: row.volume
        Accessible.name: row.accessibleName
        onMoved: row.volumes.setVolume(row.identity, value)
    }
    Button {
        objectName: "participantVolumeReset"
        flat: true
        text: row.volumeText
        font.pixelSize: Theme.fontSmall
        // Wide enough for "200 %", so the slider does not move as the figure changes.
        Layout.minimumWidth: 52
        ToolTip.visible: hovered
        ToolTip.text: row.volumes.resetHelp
        onClicked: row.volumes.resetVolume(row.identity)
    }
}
