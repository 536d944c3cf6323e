import QtQuick
import QtQuick.Controls
import ZelvoChat

// The enlarged video over the whole workspace: a dimmed backdrop, the picture in the largest 16:9
// box that fits, and below it the controls (play or pause, elapsed time, the seek slider, the
// duration and the sound). A click on the backdrop or the picture, or Escape, closes it. The
// playback decides everything the controls show.
Item {
    id: view

    required property AttachmentVideoPlayback playback
    signal closeRequested

    readonly property size box: playback.boxFor(width, height)

    focus: true
    Keys.onEscapePressed: view.closeRequested()

    Rectangle {
        objectName: "expandedVideoBackdrop"
        anchors.fill: parent
        color: Theme.alpha(Theme.shade, 0.78)
        Accessible.ignored: true
        MouseArea {
            anchors.fill: parent
            onClicked: view.closeRequested()
        }
    }

    Column {
        anchors.centerIn: parent
        spacing: Theme.spacingRoomy

        Rectangle {
            objectName: "expandedVideo"
            width: view.box.width
            height: view.box.height
            color: Theme.shade
            anchors.horizontalCenter: parent.horizontalCenter

            VideoSinkView {
                id: output
                objectName: "expandedVideoOutput"
                anchors.fill: parent
                visible: view.playback.ready
                Component.onCompleted: view.playback.output = output
                Component.onDestruction: view.playback.output = null
            }
            Label {
                objectName: "expandedVideoFailure"
                anchors.centerIn: parent
                visible: view.playback.failed
                text: view.playback.failureText
                color: Theme.onFill
            }
            BusyIndicator {
                objectName: "expandedVideoLoading"
                anchors.centerIn: parent
                visible: !view.playback.ready && !view.playback.failed
                running: visible
                Accessible.name: view.playback.loadingText
            }
            MouseArea {
                objectName: "expandedVideoClose"
                anchors.fill: parent
                Accessible.role: Accessible.Button
                Accessible.name: "Retour à la conversation"
                onClicked: view.closeRequested()
            }
        }

        Rectangle {
            objectName: "expandedVideoControls"
            visible: view.playback.ready
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(controls.implicitWidth + 28, view.playback.controlsWidthFor(view.width))
            height: controls.implicitHeight + 28
            radius: 13
            color: Theme.alpha(Theme.shade, 0.82)

            Row {
                id: controls
                anchors.centerIn: parent
                width: parent.width - 28
                spacing: Theme.spacingLarge

                ToolButton {
                    objectName: "expandedVideoPlay"
                    anchors.verticalCenter: parent.verticalCenter
                    display: AbstractButton.IconOnly
                    icon.source: view.playback.playing ? "qrc:/zelvochat/icons/video-pause.svg"
                                                       : "qrc:/zelvochat/icons/video-play.svg"
                    icon.color: Theme.onFill
                    text: view.playback.playLabel
                    Accessible.name: text
                    onClicked: view.playback.togglePlay()
                }
                Label {
                    objectName: "expandedVideoElapsed"
                    anchors.verticalCenter: parent.verticalCenter
                    text: view.playback.seekBar.elapsedText
                    font.family: "monospace"
                    color: Theme.onFill
                }
                Slider {
                    objectName: "expandedVideoSlider"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.max(80, controls.width - x - durationLabel.width - mute.width - 24)
                    from: 0
                    to: view.playback.seekBar.maximum
                    enabled: view.playback.durationValid
                    value: view.playback.seekBar.value
                    Accessible.name: "Progression de la vidéo"
                    onPressedChanged: pressed ? view.playback.seekBar.beginDrag() : view.playback.seekBar.endDrag()
                    onMoved: view.playback.seekBar.setValue(value)
                }
                Label {
                    id: durationLabel
                    objectName: "expandedVideoDuration"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: view.playback.durationValid
                    text: view.playback.seekBar.durationText
                    font.family: "monospace"
                    color: Theme.onFill
                }
                ToolButton {
                    id: mute
                    objectName: "expandedVideoMute"
                    anchors.verticalCenter: parent.verticalCenter
                    display: AbstractButton.IconOnly
                    icon.source: view.playback.muted ? "qrc:/zelvochat/icons/speaker-slash.svg"
                                                     : "qrc:/zelvochat/icons/speaker-wave.svg"
                    icon.color: Theme.onFill
                    text: view.playback.muteLabel
                    Accessible.name: text
                    onClicked: view.playback.toggleMute()
                }
            }
        }
    }
}
