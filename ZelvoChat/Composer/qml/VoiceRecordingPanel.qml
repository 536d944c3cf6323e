import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// The live panel of a voice recording: whether it records, the time recorded, the levels of the
// last moments as bars, the button that throws the take away and the one that sends it.
Rectangle {
    id: panel

    required property VoiceRecorder recorder
    signal finish

    readonly property bool recording: recorder !== null && recorder.recording

    objectName: "voiceRecordingPanel"
    implicitHeight: column.implicitHeight + 24
    radius: Theme.radiusLarge
    color: Qt.rgba(0.85, 0.19, 0.15, recording ? 0.07 : 0.035)
    border.width: 1
    border.color: Qt.rgba(0.85, 0.19, 0.15, recording ? 0.3 : 0.14)

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: Theme.spacingLarge
        spacing: Theme.spacingLarge

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingCompact
            Rectangle {
                objectName: "recordingDot"
                Layout.preferredWidth: 8
                Layout.preferredHeight: 8
                radius: 4
                color: panel.recording ? Theme.error : palette.mid
            }
            Label {
                text: "Message vocal"
                font.pixelSize: Theme.fontBody
                font.bold: true
            }
            Label {
                objectName: "recordingState"
                text: panel.recording ? "Enregistrement" : "En pause"
                font.pixelSize: Theme.fontCaption
                opacity: 0.6
            }
            Item {
                Layout.fillWidth: true
            }
            Label {
                objectName: "recordingElapsed"
                text: panel.recorder ? panel.recorder.levels.elapsedText : ""
                font.family: "monospace"
                font.pixelSize: Theme.fontBody
                font.bold: true
            }
        }
        VoiceLevelBars {
            objectName: "recordingLevels"
            Layout.fillWidth: true
            Layout.preferredHeight: 28
            samples: panel.recorder ? panel.recorder.levels.samples : []
            color: Theme.error
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingLarge
            Button {
                objectName: "discardRecording"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                icon.source: "qrc:/zelvochat/icons/trash.svg"
                icon.width: 14
                icon.height: 14
                icon.color: Theme.error
                palette.buttonText: Theme.error
                text: "Supprimer"
                Accessible.name: text
                onClicked: if (panel.recorder) panel.recorder.reset()
            }
            Button {
                objectName: "sendRecording"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                highlighted: true
                enabled: panel.recorder !== null && panel.recorder.hasAudio
                icon.source: "qrc:/zelvochat/icons/paperplane-fill.svg"
                icon.width: 14
                icon.height: 14
                text: "Envoyer"
                Accessible.name: text
                onClicked: panel.finish()
            }
        }
    }
}
