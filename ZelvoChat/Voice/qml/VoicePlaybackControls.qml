import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// The play/pause button, progress track and time of one voice message, compact (below a message)
// or prominent (inside a bubble).
RowLayout {
    id: controls

    required property VoicePlayback playback
    property bool prominent: false
    property color tint: palette.windowText
    signal toggle

    objectName: "voicePlaybackControls"
    spacing: prominent ? 10 : 7
    implicitHeight: prominent ? 38 : 20

    AbstractButton {
        id: toggleButton
        objectName: "voicePlayToggle"
        Layout.preferredWidth: controls.prominent ? 38 : 20
        Layout.preferredHeight: controls.prominent ? 38 : 20
        Accessible.name: controls.playback ? controls.playback.toggleLabel : ""
        ToolTip.visible: hovered
        ToolTip.text: Accessible.name
        ToolTip.delay: 600
        hoverEnabled: true
        onClicked: controls.toggle()
        background: Rectangle {
            visible: controls.prominent
            radius: width / 2
            color: controls.tint
            opacity: 0.14
        }
        contentItem: Item {
            BusyIndicator {
                anchors.centerIn: parent
                width: parent.width * 0.8
                height: width
                visible: controls.playback !== null && controls.playback.loading
                running: visible
            }
            Image {
                objectName: "voicePlayIcon"
                anchors.centerIn: parent
                visible: controls.playback !== null && !controls.playback.loading
                width: controls.prominent ? 15 : 10
                height: width
                sourceSize.width: width * 2
                sourceSize.height: height * 2
                source: controls.playback && controls.playback.playing ? "qrc:/zelvochat/icons/pause-fill.svg"
                                                                       : "qrc:/zelvochat/icons/play-fill.svg"
            }
        }
    }
    VoiceProgressTrack {
        playback: controls.playback
        thickness: controls.prominent ? 4 : 3
        color: controls.tint
        Layout.fillWidth: controls.prominent
        Layout.minimumWidth: controls.prominent ? 46 : 76
        Layout.preferredWidth: 76
    }
    Label {
        objectName: "voiceTime"
        text: controls.playback ? controls.playback.timeText : ""
        font.family: "monospace"
        font.pixelSize: controls.prominent ? 11 : 9
        font.weight: controls.prominent ? Font.Medium : Font.Normal
        opacity: controls.prominent ? 0.86 : 0.65
        color: controls.tint
        elide: Text.ElideNone
        wrapMode: Text.NoWrap
    }
}
