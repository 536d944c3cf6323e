import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import ZelvoChat

// The controls laid over the floating video: the row in the top right corner (the call's options,
// « Disposition des vidéos », hang-up and « Fermer la vidéo flottante »), the size control in the
// top left, the share's warning at the bottom and the highlight while a window is dragged onto the
// video. Only hang-up, close and the warning show while the pointer is elsewhere and no panel is
// open. The call's own buttons (microphone, hang-up, the devices' menus, the participants) come
// from `call`; without it the chrome shows its own controls only.
Item {
    id: chrome

    required property FloatingCallChromeModel model
    property VideoCallViewModel call: null
    property CallDevicePreferences devices: null
    // The sharing panel's sources and the windows dropped onto the video.
    readonly property FloatingCallSharing sharing: chrome.model.sharingPanel

    // « Fermer la vidéo flottante ».
    signal closeRequested
    // « Agrandir ou réduire la vidéo flottante ».
    signal portraitToggled
    // The handle hands the window to the platform to resize: the new size is the user's.
    signal resizeStarted

    objectName: "floatingCallChrome"
    palette.windowText: Theme.onFill
    palette.buttonText: Theme.onFill
    palette.text: Theme.onFill

    Binding {
        target: chrome.model
        property: "videoWidth"
        value: chrome.width
    }
    HoverHandler {
        onHoveredChanged: chrome.model.hovered = hovered
    }

    // A row of the sharing panel dragged onto the video: shared when it is one of ours.
    DropArea {
        objectName: "floatingWindowDrop"
        anchors.fill: parent
        keys: [chrome.sharing.windowMimeType]
        onEntered: chrome.sharing.windowDropTargeted = true
        onExited: chrome.sharing.windowDropTargeted = false
        onDropped: drop => {
            chrome.sharing.windowDropTargeted = false;
            const shared = chrome.sharing.dropWindow(drop.getDataAsString(chrome.sharing.windowMimeType),
                                                   drop.source !== null);
            drop.accepted = shared;
        }
    }
    Rectangle {
        objectName: "floatingDropHighlight"
        visible: chrome.sharing.showsDropHighlight
        anchors.fill: parent
        radius: Theme.radiusLarge
        color: "transparent"
        border.width: 3
        border.color: Theme.online

        Label {
            anchors.centerIn: parent
            padding: 7
            text: "Déposer pour partager"
            color: Theme.onFill
            background: Rectangle {
                radius: height / 2
                color: Theme.alpha(Theme.shade, 0.8)
            }
        }
    }

    // The row's round controls, small over the floating video.
    component RoundButton: CallIconButtonStyle {
        compact: true
    }

    RowLayout {
        id: row

        objectName: "floatingControlsRow"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: Theme.spacing
        spacing: 5

        RowLayout {
            objectName: "floatingOptions"
            spacing: 5
            opacity: chrome.model.controlsShown ? 1 : 0
            enabled: chrome.model.controlsShown
            Accessible.ignored: !chrome.model.controlsShown

            RoundButton {
                objectName: "floatingOptionsButton"
                visible: chrome.model.showsOptionsButton
                text: "Options de l’appel"
                icon.source: "qrc:/zelvochat/icons/ellipsis.svg"
                onClicked: chrome.model.toggleOptions()
            }
            RoundButton {
                visible: !chrome.model.showsOptionsButton && chrome.call !== null
                text: "Gérer les participants"
                icon.source: "qrc:/zelvochat/icons/person-2-fill.svg"
                onClicked: chrome.model.togglePanel(FloatingCallChromeModel.ParticipantsPanel)
            }
            RoundButton {
                visible: !chrome.model.showsOptionsButton
                text: "Vidéo"
                icon.source: "qrc:/zelvochat/icons/video-fill.svg"
                onClicked: chrome.model.togglePanel(FloatingCallChromeModel.CameraPanel)

                TapHandler {
                    acceptedButtons: Qt.RightButton
                    enabled: chrome.devices !== null
                    onTapped: (cameraDevices.item as CallDeviceMenu).popup()
                }
                Loader {
                    id: cameraDevices
                    active: chrome.devices !== null
                    sourceComponent: CallDeviceMenu {
                        devices: chrome.devices // qmllint disable unqualified
                        camera: true
                    }
                }
            }
            Loader {
                active: !chrome.model.showsOptionsButton && chrome.call !== null
                visible: active
                sourceComponent: microphone
            }
            RoundButton {
                visible: !chrome.model.showsOptionsButton
                text: "Partage d’écran"
                icon.source: "qrc:/zelvochat/icons/rectangle-split-1x2.svg"
                onClicked: chrome.model.togglePanel(FloatingCallChromeModel.SharingPanel)
            }
            RoundButton {
                visible: !chrome.model.showsOptionsButton && chrome.model.showsScreenshot
                enabled: chrome.model.screenshotEnabled
                text: "Prendre une capture"
                ToolTip.text: "Envoyer une capture PNG dans la conversation"
                icon.source: "qrc:/zelvochat/icons/camera.svg"
                onClicked: chrome.model.takeScreenshot()
            }
            RoundButton {
                text: "Disposition des vidéos"
                icon.source: "qrc:/zelvochat/icons/rectangle-3-group.svg"
                onClicked: chrome.model.togglePanel(FloatingCallChromeModel.LayoutPanel)
            }
        }
        // The red pointer over the share the video floats, switched as on the share's tile, at any
        // width of the video.
        Loader {
            active: chrome.model.showsScreenshot && chrome.call !== null
            visible: active
            opacity: chrome.model.controlsShown ? 1 : 0
            enabled: chrome.model.controlsShown
            sourceComponent: ScreenPointerButton {
                objectName: "floatingScreenPointerButton"
                pointer: chrome.call.room.pointer // qmllint disable unqualified
            }
        }
        Loader {
            active: chrome.call !== null
            visible: active
            sourceComponent: CallHangupButton {
                compact: true
                model: chrome.call // qmllint disable unqualified
            }
        }
        RoundButton {
            objectName: "floatingClose"
            text: "Fermer la vidéo flottante"
            icon.source: "qrc:/zelvochat/icons/xmark.svg"
            onClicked: chrome.closeRequested()
        }
    }

    Component {
        id: microphone

        CallMicrophoneButton {
            model: chrome.call.microphoneEffects // qmllint disable unqualified
            display: AbstractButton.IconOnly
            text: chrome.call.ownMedia.microphoneTitle // qmllint disable unqualified
            Accessible.name: text

            TapHandler {
                acceptedButtons: Qt.RightButton
                enabled: chrome.devices !== null // qmllint disable unqualified
                onTapped: (microphoneDevices.item as CallDeviceMenu).popup() // qmllint disable unqualified
            }
            Loader {
                id: microphoneDevices
                active: chrome.devices !== null // qmllint disable unqualified
                sourceComponent: CallDeviceMenu {
                    devices: chrome.devices // qmllint disable unqualified
                    camera: false
                    controls: chrome.call.mediaControls // qmllint disable unqualified
                }
            }
        }
    }

    // The size control: the portrait strip's toggle, or the handle that resizes the video.
    Rectangle {
        objectName: "floatingSizeControl"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.margins: Theme.spacing
        visible: chrome.model.sizeControl !== FloatingCallChromeModel.NoSizeControl
        opacity: chrome.model.controlsShown ? 1 : 0
        enabled: chrome.model.controlsShown
        width: 24
        height: 24
        radius: 5
        color: Theme.alpha(Theme.shade, 0.45)

        ToolButton {
            objectName: "floatingExpand"
            visible: chrome.model.sizeControl === FloatingCallChromeModel.PortraitToggle
            anchors.fill: parent
            text: "Agrandir ou réduire la vidéo flottante"
            display: AbstractButton.IconOnly
            icon.source: "qrc:/zelvochat/icons/video-expand.svg"
            icon.color: Theme.onFill
            Accessible.name: text
            ToolTip.visible: hovered
            ToolTip.text: text
            onClicked: chrome.portraitToggled()
        }
        Item {
            objectName: "floatingResizeHandle"
            visible: chrome.model.sizeControl === FloatingCallChromeModel.ResizeHandle
            anchors.centerIn: parent
            width: 18
            height: 18
            Accessible.role: Accessible.Grip
            Accessible.name: "Redimensionner la vidéo flottante"
            ToolTip.visible: resizeHover.hovered
            ToolTip.text: "Redimensionner la vidéo flottante"

            Image {
                anchors.fill: parent
                source: "qrc:/zelvochat/icons/arrow-up.svg"
                rotation: -45
                sourceSize.width: 12
                sourceSize.height: 12
                fillMode: Image.Pad
            }
            HoverHandler {
                id: resizeHover
                cursorShape: Qt.SizeFDiagCursor
            }
            DragHandler {
                target: null
                onActiveChanged: {
                    if (!active)
                        return;
                    chrome.resizeStarted();
                    chrome.Window.window.startSystemResize(Qt.TopEdge | Qt.LeftEdge);
                }
            }
        }
    }

    // The share's problem, whether or not the pointer is over the video.
    Rectangle {
        objectName: "floatingShareWarning"
        visible: chrome.model.showsBanner
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.margins: Theme.spacing
        width: Math.min(warning.implicitWidth + 16, chrome.width - 16)
        height: warning.implicitHeight + 16
        radius: Theme.radiusSmall
        color: Theme.alpha(Theme.shade, 0.88)

        RowLayout {
            id: warning

            anchors.fill: parent
            anchors.margins: Theme.spacing
            spacing: Theme.spacingCompact

            Label {
                Layout.fillWidth: true
                text: chrome.model.bannerText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pointSize: 9
            }
            ToolButton {
                text: "Fermer"
                display: AbstractButton.IconOnly
                icon.source: "qrc:/zelvochat/icons/xmark.svg"
                icon.color: Theme.onFill
                Accessible.name: text
                onClicked: chrome.model.dismissBanner()
            }
        }
    }

    // The open panel, under the row; it follows the model's panel (a popup's own close would
    // otherwise undo a binding of its visibility).
    Connections {
        target: chrome.model

        function onChanged() {
            const open = chrome.model.panel !== FloatingCallChromeModel.NoPanel;
            if (open && !panelPopup.visible)
                panelPopup.open();
            else if (!open && panelPopup.visible)
                panelPopup.close();
        }
    }
    Popup {
        id: panelPopup

        objectName: "floatingPanel"
        x: Math.max(8, chrome.width - width - 8)
        y: row.y + row.height + 4
        width: Math.min(260, chrome.width - 16)
        height: Math.min(panelColumn.implicitHeight + 24, chrome.height - y - 8)
        padding: Theme.spacingLarge
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
        onClosed: chrome.model.panelDismissed()
        palette.windowText: Theme.onFill
        palette.buttonText: Theme.onFill
        palette.text: Theme.onFill
        background: Rectangle {
            radius: Theme.radius
            color: Theme.callSurface
        }

        component Entry: ItemDelegate {
            Layout.fillWidth: true
            icon.color: Theme.onFill
            Accessible.name: text
        }
        component Heading: Label {
            textFormat: Text.PlainText
            font.weight: Font.DemiBold
        }

        ScrollView {
            anchors.fill: parent
            contentWidth: availableWidth

            ColumnLayout {
                id: panelColumn

                width: parent.width
                spacing: Theme.spacing

                Entry {
                    visible: chrome.model.showsOptionsButton && chrome.model.showsBackButton
                    text: "Toutes les options"
                    icon.source: "qrc:/zelvochat/icons/chevron-left.svg"
                    onClicked: chrome.model.showPanel(FloatingCallChromeModel.MorePanel)
                }

                // « Options de l’appel ».
                ColumnLayout {
                    visible: chrome.model.panel === FloatingCallChromeModel.MorePanel
                    Layout.fillWidth: true
                    spacing: Theme.spacingSmall

                    Heading {
                        text: "Options de l’appel"
                    }
                    Loader {
                        active: chrome.call !== null
                        visible: active
                        sourceComponent: microphone
                    }
                    Entry {
                        text: "Réduction du bruit"
                        icon.source: "qrc:/zelvochat/icons/waveform.svg"
                        onClicked: chrome.model.showPanel(FloatingCallChromeModel.AudioPanel)
                    }
                    Entry {
                        text: "Effets du micro…"
                        icon.source: "qrc:/zelvochat/icons/sliders.svg"
                        onClicked: chrome.model.showMicrophoneEffects()
                    }
                    Entry {
                        text: "Vidéo"
                        icon.source: "qrc:/zelvochat/icons/video-fill.svg"
                        onClicked: chrome.model.showPanel(FloatingCallChromeModel.CameraPanel)
                    }
                    Entry {
                        visible: chrome.call !== null
                        text: "Participants"
                        icon.source: "qrc:/zelvochat/icons/person-2-fill.svg"
                        onClicked: chrome.model.showPanel(FloatingCallChromeModel.ParticipantsPanel)
                    }
                    MenuSeparator {
                        Layout.fillWidth: true
                    }
                    Entry {
                        text: "Partage d’écran"
                        icon.source: "qrc:/zelvochat/icons/rectangle-split-1x2.svg"
                        onClicked: chrome.model.showPanel(FloatingCallChromeModel.SharingPanel)
                    }
                    Entry {
                        visible: chrome.model.showsScreenshot
                        enabled: chrome.model.screenshotEnabled
                        text: "Prendre une capture"
                        icon.source: "qrc:/zelvochat/icons/camera.svg"
                        onClicked: chrome.model.takeScreenshot()
                    }
                }

                // « Disposition des vidéos ».
                ColumnLayout {
                    visible: chrome.model.panel === FloatingCallChromeModel.LayoutPanel && chrome.call !== null
                    Layout.fillWidth: true
                    spacing: Theme.spacingSmall

                    Heading {
                        text: "Disposition des vidéos"
                    }
                    Repeater {
                        model: chrome.call ? chrome.call.room.scene.layoutChoices : []

                        Entry {
                            required property callLayoutChoice modelData

                            text: modelData.title
                            icon.source: "qrc:/zelvochat/icons/" + modelData.symbol + ".svg"
                            highlighted: modelData.chosen
                            onClicked: {
                                chrome.model.panelDismissed(); // qmllint disable unqualified
                                chrome.call.room.setLayout(modelData.layout); // qmllint disable unqualified
                            }
                        }
                    }
                    Entry {
                        text: "Mémoriser cette disposition"
                        icon.source: "qrc:/zelvochat/icons/pin.svg"
                        onClicked: {
                            chrome.model.panelDismissed();
                            chrome.call.room.windows.rememberArrangement();
                        }
                    }
                }

                // « Gérer les participants ».
                Loader {
                    active: chrome.model.panel === FloatingCallChromeModel.ParticipantsPanel && chrome.call !== null
                    visible: active
                    Layout.fillWidth: true
                    // Each opening starts the panel afresh.
                    onLoaded: chrome.call.guestsPanel.show()
                    onActiveChanged: {
                        if (!active && chrome.call !== null)
                            chrome.call.guestsPanel.close();
                    }
                    sourceComponent: CallGuestsView {
                        model: chrome.call.guestsPanel // qmllint disable unqualified
                        onCloseRequested: chrome.model.panelDismissed() // qmllint disable unqualified
                    }
                }

                // « Vidéo ».
                ColumnLayout {
                    visible: chrome.model.panel === FloatingCallChromeModel.CameraPanel
                    Layout.fillWidth: true
                    spacing: Theme.spacing

                    Heading {
                        text: "Vidéo"
                    }
                    Entry {
                        objectName: "floatingCameraSwitch"
                        text: chrome.model.cameraSwitchTitle
                        enabled: chrome.model.cameraSwitchEnabled
                        icon.source: "qrc:/zelvochat/icons/video-fill.svg"
                        onClicked: chrome.model.toggleCamera()
                    }
                }

                // « Réduction du bruit ».
                ColumnLayout {
                    visible: chrome.model.panel === FloatingCallChromeModel.AudioPanel
                    Layout.fillWidth: true
                    spacing: Theme.spacingTiny

                    Heading {
                        text: "Réduction du bruit"
                    }
                    Repeater {
                        model: chrome.model.noiseReductionTitles

                        RadioButton {
                            required property string modelData
                            required property int index

                            text: modelData
                            checked: index === chrome.model.noiseReduction // qmllint disable unqualified
                            Accessible.name: text
                            onClicked: chrome.model.chooseNoiseReduction(index) // qmllint disable unqualified
                        }
                    }
                }

                // « Partage d’écran ».
                ColumnLayout {
                    visible: chrome.model.panel === FloatingCallChromeModel.SharingPanel
                    Layout.fillWidth: true
                    spacing: Theme.spacingSmall

                    ColumnLayout {
                        visible: chrome.sharing.showsShareSources
                        Layout.fillWidth: true
                        spacing: Theme.spacingSmall

                        Entry {
                            text: chrome.sharing.sourceTitles.window
                            icon.source: "qrc:/zelvochat/icons/square.svg"
                            onClicked: chrome.sharing.chooseSource(0)
                        }
                        Entry {
                            visible: chrome.sharing.offersApplications
                            text: chrome.sharing.sourceTitles.application
                            icon.source: "qrc:/zelvochat/icons/square-grid-2x2.svg"
                            onClicked: chrome.sharing.chooseSource(1)
                        }
                        Entry {
                            text: chrome.sharing.sourceTitles.display
                            icon.source: "qrc:/zelvochat/icons/rectangle-split-1x2.svg"
                            onClicked: chrome.sharing.chooseSource(2)
                        }
                        CheckBox {
                            text: chrome.sharing.sourceTitles.audio
                            enabled: chrome.sharing.canShareAudio
                            checked: chrome.sharing.withAudio
                            onToggled: chrome.sharing.withAudio = checked
                        }
                        Entry {
                            visible: chrome.sharing.offersWindowList
                            text: "Glisser une fenêtre dans la vidéo flottante"
                            icon.source: "qrc:/zelvochat/icons/square.svg"
                            onClicked: chrome.sharing.listWindows()
                        }
                        ColumnLayout {
                            objectName: "floatingWindowList"
                            visible: chrome.sharing.windowsListed
                            Layout.fillWidth: true
                            spacing: Theme.spacing

                            Repeater {
                                model: chrome.sharing.windows

                                Label {
                                    id: windowRow

                                    required property floatingWindowRow modelData

                                    objectName: "floatingWindowRow"
                                    Layout.fillWidth: true
                                    text: modelData.title
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                    ToolTip.visible: rowHover.hovered
                                    ToolTip.text: modelData.application
                                    Drag.active: rowDrag.active
                                    Drag.dragType: Drag.Automatic
                                    Drag.supportedActions: Qt.CopyAction
                                    Drag.mimeData: ({
                                            [chrome.sharing.windowMimeType]: windowRow.modelData.payload // qmllint disable unqualified
                                        })

                                    HoverHandler {
                                        id: rowHover
                                    }
                                    DragHandler {
                                        id: rowDrag
                                        target: null
                                    }
                                }
                            }
                            Label {
                                visible: chrome.sharing.windowsListed && chrome.sharing.windows.length === 0
                                text: "Aucune fenêtre disponible."
                                font.pointSize: 9
                            }
                        }
                        Label {
                            visible: chrome.sharing.windowsError.length > 0
                            Layout.fillWidth: true
                            text: chrome.sharing.windowsError
                            wrapMode: Text.Wrap
                            font.pointSize: 9
                            opacity: 0.7
                        }
                    }
                    Entry {
                        enabled: chrome.model.screenshotEnabled
                        text: "Prendre une capture"
                        icon.source: "qrc:/zelvochat/icons/camera.svg"
                        onClicked: chrome.model.takeScreenshot()
                    }
                }
            }
        }
    }
}
