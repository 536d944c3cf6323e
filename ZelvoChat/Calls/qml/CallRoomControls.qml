import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// The controls row over the stage's bottom edge, in its capsule: microphone and camera, the
// participants, « Disposition des vidéos », « Plein écran » and hang-up. Screen sharing and its
// capture join after the layout button; « Effets du micro… » stands beside the microphone.
// The buttons show their symbols; their names are their help texts and what assistive tools read.
Item {
    id: controls

    required property CallRoomViewModel room
    required property VideoCallViewModel shell

    implicitWidth: row.implicitWidth + 16
    implicitHeight: row.implicitHeight + 16

    // The capsule shows over a stage; the panel without video has none.
    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Qt.rgba(0.12, 0.12, 0.12, 0.85)
        visible: controls.room.scene.hasStage
    }

    RowLayout {
        id: row

        anchors.centerIn: parent
        spacing: 8

        // The room's words for the switch; the effect dot from the microphone's processing.
        CallMicrophoneButton {
            objectName: "microphoneButton"
            model: controls.shell.microphoneEffects
            checkable: true
            checked: controls.shell.microphoneOn
            text: controls.shell.microphoneTitle
            display: AbstractButton.IconOnly
            Accessible.name: text
            ToolTip.text: text
        }
        Button {
            objectName: "microphoneEffectsButton"
            visible: controls.shell.microphoneEffects.offersWindow
            text: "Effets du micro…"
            icon.source: "qrc:/zelvochat/icons/waveform.svg"
            display: AbstractButton.IconOnly
            Accessible.name: text
            ToolTip.visible: hovered
            ToolTip.text: text
            onClicked: controls.shell.microphoneEffects.openWindow()
        }
        // « Son du partage » joins after the camera, while someone shares an application's sound.
        Button {
            objectName: "cameraButton"
            visible: controls.shell.cameraAvailable
            checkable: true
            checked: controls.shell.cameraOn
            text: controls.shell.cameraTitle
            icon.source: controls.shell.cameraOn ? "qrc:/zelvochat/icons/video-fill.svg"
                                                 : "qrc:/zelvochat/icons/video-slash.svg"
            display: AbstractButton.IconOnly
            Accessible.name: text
            ToolTip.visible: hovered
            ToolTip.text: text
            onClicked: controls.shell.toggleCamera()
        }
        Button {
            objectName: "callGuestsButton"
            visible: controls.shell.guestsPanel.available
            checkable: true
            checked: controls.shell.guestsPanel.open
            text: "Invités"
            icon.source: "qrc:/zelvochat/icons/person-2-fill.svg"
            display: AbstractButton.IconOnly
            Accessible.name: text
            ToolTip.visible: hovered
            ToolTip.text: text
            onClicked: controls.shell.guestsPanel.toggle()
        }
        Button {
            id: layoutButton

            objectName: "callLayoutButton"
            visible: controls.room.scene.showsLayoutButton
            text: "Disposition des vidéos"
            icon.source: "qrc:/zelvochat/icons/rectangle-3-group.svg"
            display: AbstractButton.IconOnly
            Accessible.name: text
            ToolTip.visible: hovered
            ToolTip.text: "Disposition des vidéos"
            onClicked: layoutChoices.visible ? layoutChoices.close() : layoutChoices.open()

            Popup {
                id: layoutChoices

                objectName: "callLayoutChoices"
                // Above the button, at a fixed size: a place bound to the popup's own height
                // never settles once the window moves it.
                y: -height - 6
                height: 280
                width: 240
                padding: 10

                ColumnLayout {
                    width: layoutChoices.availableWidth
                    spacing: 2

                    Label {
                        text: "Disposition des vidéos"
                        textFormat: Text.PlainText
                        font.weight: Font.DemiBold
                    }
                    Repeater {
                        model: controls.room.scene.layoutChoices

                        ItemDelegate {
                            id: choice

                            required property callLayoutChoice modelData

                            objectName: "callLayoutChoice"
                            Layout.fillWidth: true
                            text: choice.modelData.title
                            icon.source: choice.modelData.chosen ? "qrc:/zelvochat/icons/checkmark.svg" : ""
                            Accessible.name: text
                            Accessible.selected: choice.modelData.chosen
                            // Closed first: the new layout redraws the rows, this one with them.
                            onClicked: {
                                layoutChoices.close(); // qmllint disable unqualified
                                controls.room.setLayout(choice.modelData.layout); // qmllint disable unqualified
                            }
                        }
                    }
                    CheckBox {
                        objectName: "includeOwnCamera"
                        text: "Inclure ma cam"
                        checked: controls.room.scene.includesOwnCamera
                        onToggled: controls.room.setIncludesOwnCamera(checked)
                    }
                }
            }
        }
        // Screen sharing, then « Capturer l’écran partagé » joins here.
        ScreenShareControls {
            model: controls.shell.screenShare
        }
        Button {
            objectName: "fullScreenButton"
            visible: controls.room.scene.showsFullScreenToggle
            text: controls.room.scene.fullScreenTitle
            icon.source: "qrc:/zelvochat/icons/video-expand.svg"
            display: AbstractButton.IconOnly
            Accessible.name: text
            ToolTip.visible: hovered
            ToolTip.text: text
            onClicked: controls.room.toggleFocus()
        }
        CallHangupButton {
            display: AbstractButton.IconOnly
            model: controls.shell
        }
    }
}
