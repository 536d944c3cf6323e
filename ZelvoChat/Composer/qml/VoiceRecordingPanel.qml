import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// The live panel of a voice recording: the levels of the last moments as bars, the time recorded,
// the button that throws the take away and the one that sends it.
RowLayout {
    id: panel

    required property VoiceRecorder recorder
    signal finish

    objectName: "voiceRecordingPanel"
    spacing: 8

    ToolButton {
        objectName: "discardRecording"
        icon.source: "qrc:/zelvochat/icons/trash.svg"
        icon.width: 14
        icon.height: 14
        display: AbstractButton.IconOnly
        text: "Supprimer l’enregistrement"
        Accessible.name: text
        ToolTip.visible: hovered
        ToolTip.text: text
        onClicked: if (panel.recorder) panel.recorder.reset()
    }
    Rectangle {
        Layout.preferredWidth: 8
        Layout.preferredHeight: 8
        radius: 4
        color: panel.recorder && panel.recorder.recording ? "#d93025" : palette.mid
    }
    Row {
        objectName: "recordingLevels"
        Layout.fillWidth: true
        Layout.preferredHeight: 24
        spacing: 2
        Repeater {
            model: panel.recorder ? panel.recorder.levels.samples : []
            delegate: Rectangle {
                required property real modelData
                anchors.verticalCenter: parent.verticalCenter
                width: 3
                height: Math.max(2, 24 * modelData)
                radius: 1.5
                color: "#005b6b"
            }
        }
    }
    Label {
        objectName: "recordingElapsed"
        text: panel.recorder ? panel.recorder.levels.elapsedText : ""
        font.pixelSize: 12
    }
    ToolButton {
        objectName: "sendRecording"
        enabled: panel.recorder !== null && panel.recorder.hasAudio
        icon.source: "qrc:/zelvochat/icons/paperplane-fill.svg"
        icon.width: 14
        icon.height: 14
        display: AbstractButton.IconOnly
        text: "Envoyer le message vocal"
        Accessible.name: text
        ToolTip.visible: hovered
        ToolTip.text: text
        onClicked: panel.finish()
    }
}
