import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// The room of a running call: the header (its title, running time and faces) that opens the
// participants, then the stage with the strip beside it, the notice over its top edge and the
// controls over its bottom edge; the panel without video while nothing is on the stage.
Rectangle {
    id: roomView
    // How wide the controls' capsule is on one line, so that the room is never narrower than its
    // controls while the window has room for them.
    readonly property real controlsWidth: roomControls.lineWidth

    required property CallRoomViewModel room
    required property VideoCallViewModel call
    // The devices the controls' right clicks offer; none: no menu.
    property CallDevicePreferences devices: null
    // The host of the call's shared notes that encloses the room; none: no notes button.
    property CallNotesHostModel notesHost: null

    objectName: "callRoomView"
    color: "transparent"
    radius: Theme.radiusSmall

    // Dark, or red while this device shares its screen.
    ActiveCallBackground {
        anchors.fill: parent
        radius: roomView.radius
        sharingScreen: roomView.call.screenShare.showsStopButton
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: Theme.spacing
        spacing: Theme.spacingCompact

        // The header is the participants button: it opens the guests panel in a popover.
        AbstractButton {
            id: header

            objectName: "callHeader"
            Layout.fillWidth: true
            implicitHeight: 30
            Accessible.name: roomView.room.scene.title
            Accessible.description: "Ouvrir la liste des participants"
            // Names from peers: plain text, never read as markup.
            PlainToolTip {
                visible: header.hovered
                text: roomView.room.scene.participantListHelp
            }
            onClicked: roomView.room.setShowingGuests(true)

            RowLayout {
                anchors.fill: parent
                spacing: Theme.spacing

                Image {
                    Layout.preferredWidth: 16
                    Layout.preferredHeight: 16
                    source: "qrc:/zelvochat/icons/phone-fill.svg"
                    sourceSize.width: 16
                    sourceSize.height: 16
                }
                Label {
                    objectName: "callRoomTitle"
                    text: roomView.room.scene.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Theme.onFill
                    font.pixelSize: Theme.fontLarge
                    font.weight: Font.DemiBold
                }
                CallActivityDot {
                    visible: roomView.room.scene.showsDuration
                    pulse: roomView.room.activity
                }
                Label {
                    objectName: "callDuration"
                    visible: roomView.room.scene.showsDuration
                    text: roomView.room.duration
                    textFormat: Text.PlainText
                    color: Theme.onFill
                    font.pixelSize: Theme.fontSmall
                    font.family: "monospace"
                    Accessible.name: "Durée de l’appel"
                }
                Row {
                    visible: roomView.room.scene.showsFaces
                    spacing: -4

                    Repeater {
                        model: roomView.room.scene.faces

                        Rectangle {
                            id: face

                            required property callRoomFace modelData

                            objectName: "callFace"
                            width: 24
                            height: 24
                            radius: 12
                            color: Theme.avatarFill
                            border.width: 1
                            border.color: Theme.alpha(Theme.onFill, 0.45)

                            Label {
                                anchors.centerIn: parent
                                text: face.modelData.initial
                                textFormat: Text.PlainText
                                color: Theme.onFill
                                font.pixelSize: Theme.fontCaption
                            }
                            HoverHandler {
                                id: faceHover
                            }
                            PlainToolTip {
                                visible: faceHover.hovered
                                text: face.modelData.help
                            }
                        }
                    }
                    Rectangle {
                        visible: roomView.room.scene.moreFaces.length > 0
                        width: 24
                        height: 24
                        radius: 12
                        color: Theme.alpha(Theme.shade, 0.3)

                        Label {
                            objectName: "callMoreFaces"
                            anchors.centerIn: parent
                            text: roomView.room.scene.moreFaces
                            textFormat: Text.PlainText
                            color: Theme.onFill
                            font.pixelSize: Theme.fontTiny
                            font.weight: Font.DemiBold
                        }
                    }
                }
                Item {
                    Layout.fillWidth: true
                }
            }

            Popup {
                objectName: "callParticipantsPopover"
                y: header.height + 4
                margins: Theme.spacing
                padding: 0
                // The panel draws its own plate.
                background: null
                visible: roomView.room.scene.showingGuests
                // Each opening starts the panel afresh.
                onOpened: roomView.call.guestsPanel.show()
                onClosed: {
                    roomView.call.guestsPanel.close();
                    roomView.room.setShowingGuests(false);
                }

                CallGuestsView {
                    objectName: "callParticipantsPanel"
                    model: roomView.call.guestsPanel
                    onCloseRequested: roomView.room.setShowingGuests(false)
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            Item {
                id: stageBox

                readonly property size box: roomView.room.stageBoxSize(stageBox.width, stageBox.height)

                objectName: "callStageBox"
                Layout.fillWidth: true
                Layout.fillHeight: true
                // Above the strip: a capsule of controls wider than the stage reaches over it.
                z: 1

                Item {
                    id: stageContent

                    objectName: "callStageContent"
                    anchors.centerIn: parent
                    width: stageBox.box.width
                    height: stageBox.box.height
                    clip: true

                    CallRoomTileView {
                        objectName: "callStage"
                        visible: roomView.room.scene.hasStageSource && !roomView.room.scene.showsMosaic
                        anchors.fill: parent
                        room: roomView.room
                        tile: roomView.room.scene.stage
                        screenshots: roomView.call.screenshots
                        probe: roomView.call.probe
                        bordered: false
                        zoomable: true
                        pointer: roomView.room.pointer
                    }
                    Grid {
                        id: mosaic

                        readonly property real cellHeight: roomView.room.mosaicRowHeight(stageContent.height)

                        objectName: "callMosaic"
                        visible: roomView.room.scene.showsMosaic
                        anchors.fill: parent
                        columns: roomView.room.scene.mosaicColumns
                        spacing: Theme.spacingSmall

                        Repeater {
                            model: roomView.room.scene.showsMosaic ? roomView.room.scene.mosaicTiles : []

                            CallRoomTileView {
                                required property callRoomTile modelData

                                objectName: "callMosaicTile"
                                width: (mosaic.width - 4 * (mosaic.columns - 1)) / mosaic.columns // qmllint disable unqualified
                                height: mosaic.cellHeight // qmllint disable unqualified
                                room: roomView.room // qmllint disable unqualified
                                tile: modelData
                                probe: roomView.call.probe // qmllint disable unqualified
                            }
                        }
                        CameraOffTile {
                            visible: roomView.room.scene.hiddenCameraCount >= 1
                            width: (mosaic.width - 4 * (mosaic.columns - 1)) / mosaic.columns
                            height: mosaic.cellHeight
                            room: roomView.room
                        }
                    }
                    CameraOffTile {
                        visible: roomView.room.scene.hasStage && roomView.room.scene.showsCameraOffStage
                                 && !roomView.room.scene.showsMosaic
                        anchors.centerIn: parent
                        width: Math.min(parent.width, 240)
                        height: width * 9 / 16
                        room: roomView.room
                    }
                    Label {
                        objectName: "callWaiting"
                        visible: roomView.room.scene.hasStage && roomView.room.scene.showsWaiting
                                 && !roomView.room.scene.showsMosaic
                        anchors.centerIn: parent
                        text: "En attente…"
                        textFormat: Text.PlainText
                        color: Theme.alpha(Theme.onFill, 0.6)
                    }
                }
                Label {
                    objectName: "callNotice"
                    visible: text.length > 0
                    anchors.top: stageContent.top
                    anchors.topMargin: Theme.spacing
                    anchors.horizontalCenter: parent.horizontalCenter
                    padding: Theme.spacing
                    text: roomView.room.scene.notice
                    textFormat: Text.PlainText
                    color: Theme.onFill
                    background: Rectangle {
                        radius: height / 2
                        color: Theme.alpha(Theme.callSurface, 0.85)
                    }
                }
                // Laid out against the room, which the window holds whole: centred on the stage,
                // a capsule wider than the stage reaches over the strip but never past the room's
                // edges, and wraps when the room itself is narrower.
                CallRoomControls {
                    id: roomControls
                    anchors.bottom: roomView.room.scene.hasStage ? stageContent.bottom : undefined
                    anchors.verticalCenter: roomView.room.scene.hasStage ? undefined : parent.verticalCenter
                    anchors.bottomMargin: Theme.spacing
                    x: Math.max(0, Math.min((stageBox.width - width) / 2, roomView.width - 16 - width))
                    availableWidth: roomView.width - 16
                    room: roomView.room
                    shell: roomView.call
                    devices: roomView.devices
                    notesHost: roomView.notesHost
                }
            }
            Loader {
                active: roomView.room.scene.showsStrip
                visible: active
                Layout.fillHeight: true
                Layout.preferredWidth: roomView.room.stripWidth(roomView.width)
                sourceComponent: CallRoomStrip {
                    room: roomView.room // qmllint disable unqualified
                }
            }
        }
    }

    // « On ne t’entend plus » where no window of its own may stand above the others (Wayland): at
    // the top of the call's window, over everything in it.
    CallAudioInterruptionNotice {
        visible: roomView.room.windows.microphoneAlert.showing && !roomView.room.windows.microphoneAlert.floats
        anchors.top: parent.top
        anchors.topMargin: Theme.spacingPage
        anchors.horizontalCenter: parent.horizontalCenter
        z: 10
    }

    // Only while a source is focused, and the answer panel's Escape is off in the room: one
    // Escape shortcut at a time in the window.
    Shortcut {
        sequence: "Esc"
        enabled: roomView.visible && roomView.room.scene.focused
        onActivated: roomView.room.clearFocus()
    }
    // The others' shares in windows of their own, each made while it is open; by the room shown
    // only, when the call's window and the main window both hold one.
    Instantiator {
        active: roomView.visible
        model: roomView.room.windows.sharedScreens.windows

        DetachedSharedScreen {
            required property sharedScreenWindow modelData

            call: roomView.call // qmllint disable unqualified
            opening: modelData
        }
    }
}
