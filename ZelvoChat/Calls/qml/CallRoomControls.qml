import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import ZelvoChat

// The controls row over the stage's bottom edge, in its capsule: microphone and camera, the
// participants, « Disposition des vidéos », « Plein écran » and hang-up. Screen sharing and its
// capture join after the layout button; « Effets du micro… » stands beside the microphone; while
// someone's shared sound plays, its button (« Couper le son » / « Son du partage ») and its
// loudness slider stand after the camera.
// The buttons show their symbols; their names are their help texts and what assistive tools read.
// Narrower than its one line, the row wraps onto a second line: every button stays on screen and
// none hides behind another (a group call has more of them than a narrow window has room for).
Item {
    id: controls

    required property CallRoomViewModel room
    required property VideoCallViewModel shell
    // The devices the right clicks on the microphone and the camera offer; none: no menu.
    property CallDevicePreferences devices: null
    // The host of the call's shared notes whose button stands here; none: no button.
    property CallNotesHostModel notesHost: null
    // The width the row may take; one line of every shown button when it is wider.
    property real availableWidth: Infinity
    // The row on one line: the widths of the shown buttons and the gaps between them.
    readonly property real lineWidth: {
        let width = 0;
        let shown = 0;
        for (let index = 0; index < row.children.length; ++index) {
            const button = row.children[index];
            if (!button.visible) continue;
            width += button.implicitWidth;
            ++shown;
        }
        return width + Math.max(0, shown - 1) * row.spacing + 16;
    }

    implicitWidth: row.width + 16
    implicitHeight: row.height + 16

    // The capsule shows over a stage; the panel without video has none.
    Rectangle {
        anchors.fill: parent
        radius: Math.min(height, 56) / 2
        color: Theme.alpha(Theme.callSurface, 0.85)
        visible: controls.room.scene.hasStage
    }

    Flow {
        id: row

        objectName: "callControlsRow"
        anchors.centerIn: parent
        width: Math.max(0, Math.min(controls.lineWidth, controls.availableWidth) - 16)
        spacing: Theme.spacing

        MediaControlButton {
            model: controls.shell.mediaControls
            camera: false
            devices: controls.devices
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
        MediaControlButton {
            visible: controls.shell.ownMedia.cameraAvailable
            model: controls.shell.mediaControls
            camera: true
            devices: controls.devices
        }
        Button {
            objectName: "sharedSoundButton"
            visible: controls.shell.sharedSound.offered
            text: controls.shell.sharedSound.muteTitle
            icon.source: controls.shell.sharedSound.volume > 0 ? "qrc:/zelvochat/icons/speaker-wave.svg"
                                                                : "qrc:/zelvochat/icons/speaker-slash.svg"
            display: AbstractButton.IconOnly
            Accessible.name: text
            ToolTip.visible: hovered
            ToolTip.text: text
            onClicked: controls.shell.sharedSound.toggleMute()
        }
        Slider {
            objectName: "sharedSoundVolume"
            visible: controls.shell.sharedSound.offered
            implicitWidth: 96
            from: 0
            to: 1
            value: controls.shell.sharedSound.volume
            Accessible.name: "Son du partage"
            onMoved: controls.shell.sharedSound.volume = value
        }
        CallNotesButton {
            notesHost: controls.notesHost
        }
        CallParticipantsButton {
            guests: controls.shell.guestsPanel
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
                height: 340
                width: 300
                padding: Theme.spacingRoomy
                palette.windowText: Theme.onFill
                palette.text: Theme.onFill
                palette.buttonText: Theme.onFill
                background: Rectangle {
                    radius: Theme.radius
                    color: Theme.callSurface
                }

                ColumnLayout {
                    width: layoutChoices.availableWidth
                    spacing: Theme.spacingCompact

                    RowLayout {
                        Layout.fillWidth: true
                        Layout.bottomMargin: Theme.spacingSmall

                        Label {
                            text: "Disposition des vidéos"
                            textFormat: Text.PlainText
                            font.weight: Font.DemiBold
                        }
                        Item {
                            Layout.fillWidth: true
                        }
                        RememberCallLayoutButton {
                            title: "Mémoriser cette disposition"
                            onClicked: {
                                controls.room.windows.rememberArrangement();
                                layoutChoices.close();
                            }
                        }
                    }
                    Repeater {
                        model: controls.room.scene.layoutChoices

                        ItemDelegate {
                            id: choice

                            required property callLayoutChoice modelData

                            objectName: "callLayoutChoice"
                            Layout.fillWidth: true
                            topPadding: 7
                            bottomPadding: 7
                            text: choice.modelData.title
                            icon.source: "qrc:/zelvochat/icons/" + choice.modelData.symbol + ".svg"
                            icon.color: Theme.onFill
                            Accessible.name: text
                            Accessible.selected: choice.modelData.chosen
                            // The chosen layout's mark at the row's end.
                            IconImage {
                                objectName: "callLayoutChosen"
                                visible: choice.modelData.chosen
                                anchors.right: parent.right
                                anchors.rightMargin: Theme.spacing
                                anchors.verticalCenter: parent.verticalCenter
                                source: "qrc:/zelvochat/icons/checkmark.svg"
                                sourceSize.width: 14
                                sourceSize.height: 14
                                color: Theme.onFill
                            }
                            // Closed first: the new layout redraws the rows, this one with them.
                            onClicked: {
                                layoutChoices.close(); // qmllint disable unqualified
                                controls.room.setLayout(choice.modelData.layout); // qmllint disable unqualified
                            }
                        }
                    }
                    MenuSeparator {
                        Layout.fillWidth: true
                    }
                    CheckBox {
                        objectName: "includeOwnCamera"
                        topPadding: 5
                        bottomPadding: 5
                        text: "Inclure ma cam"
                        checked: controls.room.scene.includesOwnCamera
                        onToggled: controls.room.setIncludesOwnCamera(checked)
                    }
                    ItemDelegate {
                        objectName: "forgetCallLayout"
                        visible: controls.room.windows.remembersArrangement
                        Layout.fillWidth: true
                        text: "Oublier la disposition mémorisée"
                        icon.source: "qrc:/zelvochat/icons/arrow-counterclockwise.svg"
                        icon.color: Theme.onFill
                        Accessible.name: text
                        onClicked: {
                            controls.room.windows.forgetArrangement();
                            layoutChoices.close();
                        }
                    }
                }
            }
        }
        ScreenShareControls {
            model: controls.shell.screenShare
        }
        // A shared screen kept off the stage (a camera chosen there) is captured from here; on the
        // stage its own tile offers the capture.
        Button {
            objectName: "shareCaptureButton"
            visible: controls.room.scene.shareCaptureIdentity.length > 0
            enabled: !controls.shell.screenshots.capturingScreen
            text: "Capturer l’écran partagé"
            icon.source: "qrc:/zelvochat/icons/camera.svg"
            display: AbstractButton.IconOnly
            Accessible.name: text
            ToolTip.visible: hovered
            ToolTip.text: text
            onClicked: controls.shell.screenshots.capture(controls.room.scene.shareCaptureIdentity)
        }
        Button {
            objectName: "floatingVideoButton"
            visible: controls.room.scene.hasStage && !controls.room.windows.floatingVideo.isOpen
            text: "Vidéo flottante"
            icon.source: "qrc:/zelvochat/icons/arrow-up-right-square.svg"
            display: AbstractButton.IconOnly
            Accessible.name: text
            ToolTip.visible: hovered
            ToolTip.text: text
            onClicked: controls.room.windows.showFloatingVideo()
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
            model: controls.shell
        }
    }
}
