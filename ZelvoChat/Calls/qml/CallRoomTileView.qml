import QtQuick
import QtQuick.Controls
import ZelvoChat

// One source of the room as a picture: the participant's video while it sends one, otherwise the
// person with the source's name; an invited guest not in the room yet as a dashed card. Its
// border takes the accent while the stage shows it.
Rectangle {
    id: tileView

    required property CallRoomViewModel room
    required property callRoomTile tile
    // The name the picture's output goes by, for the stage and the cells apart from thumbnails.
    property string videoName: "remoteVideo"
    property bool bordered: true
    // The capture button of a picture shown large; none on thumbnails.
    property CallScreenshots screenshots: null
    // The media test of a remote participant's camera; none on thumbnails.
    property CallMediaProbe probe: null
    // A shared screen shown large zooms, goes full screen and carries the red pointers.
    property bool zoomable: false
    // The room's red pointers; none shows no pointer.
    property CallScreenPointer pointer: null
    readonly property bool zooming: tileView.zoomable && tileView.tile.isScreen && tileView.tile.showsVideo
    // In a window of its own: full screen is the window's, and it offers no other window.
    property bool detached: false
    property bool windowFullScreen: false
    signal toggleWindowFullScreen
    // The picture's size in pixels, told as its first picture comes and whenever it changes.
    signal pictureSized(real width, real height)
    // Each share starts unzoomed.
    readonly property string shownKey: tileView.tile.key

    function listed(identities, identity) {
        return identities.indexOf(identity) >= 0;
    }

    onShownKeyChanged: shareZoom.reset()

    color: Theme.shade
    radius: Theme.radiusTiny
    clip: true
    border.width: tileView.bordered ? (tileView.tile.highlighted ? 2 : 1) : 0
    border.color: tileView.tile.highlighted ? Theme.accent : Theme.alpha(Theme.onFill, 0.2)

    // The participant's link is lost, its camera on: a set on pause over a deep blue backdrop, with
    // its announcement, until the pictures come again.
    Rectangle {
        objectName: "callIntermission"
        visible: tileView.tile.intermission
        anchors.fill: parent
        anchors.margins: tileView.border.width
        z: 1
        radius: tileView.radius
        color: Qt.rgba(0, 0, 2 / 3, 1)
        Column {
            anchors.centerIn: parent
            width: parent.width - 12
            spacing: Theme.spacingCompact

            Image {
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(160, parent.width, tileView.height * 0.5)
                height: width * 0.75
                source: "qrc:/zelvochat/icons/call-intermission.svg"
                sourceSize.width: 160
                sourceSize.height: 120
                fillMode: Image.PreserveAspectFit
            }
            Label {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "Connexion du participant interrompue"
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
                color: Theme.onFill
                font.pixelSize: Theme.fontCaption
                Accessible.ignored: true
            }
        }
    }
    // While the participant speaks in a call with two others or more: a yellow frame inside the
    // tile's own edge, over the picture.
    Rectangle {
        objectName: "callSpeakingFrame"
        visible: tileView.tile.speaking
        anchors.fill: parent
        z: 3
        radius: tileView.radius
        color: "transparent"
        border.width: 1
        border.color: Theme.alpha(Theme.warning, 0.65)
    }

    // Made only while the tile shows pictures: an output starts the media layer's device watching.
    // A camera in a tile narrower than it is tall fills it, panned so that the face stays in view.
    Loader {
        anchors.fill: parent
        anchors.margins: tileView.border.width
        active: tileView.tile.showsVideo
        sourceComponent: Item {
            id: frame

            clip: tileView.portrait // qmllint disable unqualified

            // Looks for the face in the camera's pictures while the tile is a portrait.
            Loader {
                id: faces

                anchors.fill: parent
                active: tileView.portrait // qmllint disable unqualified
                sourceComponent: FloatingPortraitVideo {
                    id: portraitFaces

                    // The camera whose pictures it reads, kept for the hand-back when it goes.
                    property string shownIdentity: ""
                    readonly property string tileIdentity: tileView.tile.identity // qmllint disable unqualified

                    objectName: "portraitVideo"
                    mirrored: tileView.tile.mirrored // qmllint disable unqualified
                    Component.onCompleted: {
                        portraitFaces.shownIdentity = portraitFaces.tileIdentity;
                        tileView.room.showVideoIn(portraitFaces.shownIdentity, portraitFaces); // qmllint disable unqualified
                    }
                    Component.onDestruction: tileView.room.stopVideoIn(portraitFaces.shownIdentity, portraitFaces) // qmllint disable unqualified
                    // Another camera starts again from the middle.
                    onTileIdentityChanged: {
                        tileView.room.stopVideoIn(portraitFaces.shownIdentity, portraitFaces); // qmllint disable unqualified
                        portraitFaces.restart();
                        portraitFaces.shownIdentity = portraitFaces.tileIdentity;
                        tileView.room.showVideoIn(portraitFaces.shownIdentity, portraitFaces); // qmllint disable unqualified
                    }
                }
            }
            VideoSinkView {
                id: output

                readonly property bool panned: faces.item !== null

                // The identity this output was handed, kept for the hand-back when the tile goes.
                property string shownIdentity: ""
                // The stage keeps its output when another source takes it (a share after a camera):
                // the output is handed to the new one, or it would go on drawing the former.
                readonly property string tileIdentity: tileView.tile.identity // qmllint disable unqualified

                objectName: tileView.tile.isLocal ? "ownVideo" : tileView.videoName // qmllint disable unqualified
                width: output.panned ? faces.item.contentSize.width : frame.width // qmllint disable
                height: output.panned ? faces.item.contentSize.height : frame.height // qmllint disable
                x: output.panned ? (frame.width - output.width) / 2 + faces.item.offset.x : 0 // qmllint disable
                y: output.panned ? (frame.height - output.height) / 2 + faces.item.offset.y : 0 // qmllint disable
                Behavior on x {
                    enabled: output.panned && !tileView.room.arrivals.reduceMotion // qmllint disable unqualified
                    NumberAnimation {
                        duration: 230
                        easing.type: Easing.OutCubic
                    }
                }
                Behavior on y {
                    enabled: output.panned && !tileView.room.arrivals.reduceMotion // qmllint disable unqualified
                    NumberAnimation {
                        duration: 230
                        easing.type: Easing.OutCubic
                    }
                }
                transform: [
                    Scale {
                        readonly property real zoomed: tileView.zooming ? shareZoom.liveScale : 1 // qmllint disable unqualified

                        origin.x: output.width / 2
                        origin.y: output.height / 2
                        xScale: (tileView.tile.mirrored ? -1 : 1) * zoomed // qmllint disable unqualified
                        yScale: zoomed
                    },
                    Translate {
                        x: tileView.zooming ? shareZoom.liveOffset.x : 0 // qmllint disable unqualified
                        y: tileView.zooming ? shareZoom.liveOffset.y : 0 // qmllint disable unqualified
                    }
                ]
                // The zoom lays out against the picture as fitted at scale 1; until the first picture
                // tells its size, the picture fills the view.
                Binding {
                    target: shareZoom // qmllint disable unqualified
                    property: "content"
                    value: output.contentRect.width > 0 && output.contentRect.height > 0
                           ? Qt.size(output.contentRect.width, output.contentRect.height)
                           : Qt.size(output.width, output.height)
                }
                Component.onCompleted: {
                    output.shownIdentity = tileView.tile.identity; // qmllint disable unqualified
                    tileView.room.showVideoIn(output.shownIdentity, output); // qmllint disable unqualified
                }
                Component.onDestruction: tileView.room.stopVideoIn(output.shownIdentity, output) // qmllint disable unqualified
                onFrameSizeChanged: {
                    if (output.frameSize.width > 0 && output.frameSize.height > 0)
                        tileView.pictureSized(output.frameSize.width, output.frameSize.height); // qmllint disable unqualified
                }
                onTileIdentityChanged: {
                    if (output.shownIdentity === "" || output.shownIdentity === output.tileIdentity)
                        return;
                    tileView.room.stopVideoIn(output.shownIdentity, output); // qmllint disable unqualified
                    output.shownIdentity = output.tileIdentity;
                    tileView.room.showVideoIn(output.shownIdentity, output); // qmllint disable unqualified
                }

                // At the top corner: the controls' capsule lies over the bottom of the stage.
                Loader {
                    x: frame.width - output.x - width - 6
                    y: 6 - output.y
                    // A shared screen shown large has its own, in its toolbar.
                    active: tileView.screenshots !== null && !tileView.tile.isLocal && !tileView.zooming // qmllint disable unqualified
                    sourceComponent: CallCaptureButton {
                        model: tileView.screenshots // qmllint disable unqualified
                        identity: tileView.tile.identity // qmllint disable unqualified
                    }
                }
            }
        }
    }

    // A camera that came on less than four seconds ago plays an old tape starting over its picture:
    // decided when the picture comes, never while the link is lost nor with reduced motion.
    Loader {
        id: arrival

        readonly property string camera: tileView.tile.showsVideo && !tileView.tile.isScreen ? tileView.tile.identity : ""
        property real startedAgo: 4

        function decide() {
            arrival.startedAgo = arrival.camera === "" ? 4 : tileView.room.arrivals.secondsSince(arrival.camera);
        }
        function finish() {
            arrival.startedAgo = 4;
        }

        anchors.fill: parent
        anchors.margins: tileView.border.width
        z: 0.5
        active: arrival.startedAgo < 4 && !tileView.tile.intermission && !tileView.room.arrivals.reduceMotion
        onCameraChanged: arrival.decide()
        Component.onCompleted: arrival.decide()
        sourceComponent: CameraArrivalVHS {
            id: effect

            // The camera whose pictures the effect copies, kept for the hand-back when it goes.
            property string shownIdentity: ""

            objectName: "cameraArrivalEffect"
            startedAgo: arrival.startedAgo // qmllint disable unqualified
            Accessible.ignored: true
            Component.onCompleted: {
                effect.shownIdentity = arrival.camera; // qmllint disable unqualified
                tileView.room.showVideoIn(effect.shownIdentity, effect); // qmllint disable unqualified
            }
            Component.onDestruction: tileView.room.stopVideoIn(effect.shownIdentity, effect) // qmllint disable unqualified
            onFinishedChanged: {
                if (finished)
                    arrivalFinish.start(); // qmllint disable unqualified
            }
        }
    }
    // The effect's end, not from within its own signal (the loader then destroys it) and never once
    // the tile went: a call queued by Qt.callLater would still run into the gone tile's bindings.
    Timer {
        id: arrivalFinish

        interval: 0
        onTriggered: arrival.finish()
    }
    // The full picture of another's share, asked of the media server while it is shown here.
    ScreenResolutionSubscription {
        objectName: "shareResolution"
        local: tileView.tile.isLocal
        track: tileView.zooming ? tileView.tile.identity : ""
    }
    SharedScreenZoom {
        id: shareZoom

        view: Qt.size(tileView.width - 2 * tileView.border.width, tileView.height - 2 * tileView.border.width)
    }
    // The zoom's gestures over the whole picture, the wheel under them, the red pointers over it.
    Item {
        objectName: "sharedScreenGestures"
        visible: tileView.zooming
        anchors.fill: parent
        anchors.margins: tileView.border.width
        clip: true

        MediaWheel {
            objectName: "sharedScreenWheel"
            anchors.fill: parent
            enabled: tileView.zooming
            onZoomed: (factor, point) => shareZoom.wheel(factor, point)
        }
        PinchHandler {
            id: pinch

            target: null
            enabled: tileView.zooming
            onActiveScaleChanged: {
                if (pinch.active)
                    shareZoom.magnification = pinch.activeScale;
            }
            onActiveChanged: {
                if (!pinch.active)
                    shareZoom.endPinch(shareZoom.magnification);
            }
        }
        // Only when zoomed: unzoomed, clicks and drags go to what lies below.
        DragHandler {
            id: pan

            target: null
            enabled: tileView.zooming && shareZoom.scale > 1
            dragThreshold: 3
            onActiveTranslationChanged: {
                if (pan.active)
                    shareZoom.translation = pan.activeTranslation;
            }
            onActiveChanged: {
                if (!pan.active)
                    shareZoom.endDrag(shareZoom.translation);
            }
        }
        Loader {
            anchors.fill: parent
            active: tileView.zooming && tileView.pointer !== null && tileView.tile.screen.length > 0
            sourceComponent: ScreenPointerSurface {
                pointer: tileView.pointer // qmllint disable unqualified
                screenID: tileView.tile.screen // qmllint disable unqualified
                zoom: shareZoom // qmllint disable unqualified
            }
        }
    }
    SharedScreenToolbar {
        visible: tileView.zooming
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: tileView.border.width
        z: 2
        zoom: shareZoom
        pointer: tileView.pointer
        screenshots: tileView.screenshots
        identity: tileView.tile.identity
        isLocal: tileView.tile.isLocal
        focused: tileView.detached ? tileView.windowFullScreen : tileView.room.scene.focused
        detachable: !tileView.detached
        onToggleFocus: {
            if (tileView.detached)
                tileView.toggleWindowFullScreen();
            else
                tileView.room.toggleFocus();
        }
        onDetach: tileView.room.windows.sharedScreens.open(tileView.tile.key)
    }
    // A shared screen's picture says whose it is: it carries no face to tell. At the top corner,
    // clear of the controls' capsule over the bottom of the stage.
    Rectangle {
        objectName: "screenTileBadge"
        // Shown large, the toolbar takes the top edge.
        visible: tileView.tile.isScreen && tileView.tile.showsVideo && !tileView.zooming
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.margins: Theme.spacingCompact
        width: screenBadgeText.implicitWidth + 12
        height: screenBadgeText.implicitHeight + 6
        radius: 4
        color: Theme.alpha(Theme.shade, 0.6)

        Label {
            id: screenBadgeText
            anchors.centerIn: parent
            text: tileView.tile.label
            textFormat: Text.PlainText
            color: Theme.onFill
            font.pixelSize: Theme.fontCaption
            font.weight: Font.DemiBold
        }
    }
    BusyIndicator {
        objectName: "shareConnecting"
        visible: tileView.tile.connecting
        running: tileView.tile.connecting
        anchors.centerIn: parent
        palette.dark: Theme.onFill
        Accessible.name: "Connexion au partage"
    }
    Column {
        visible: !tileView.tile.showsVideo && !tileView.tile.connecting
        anchors.centerIn: parent
        width: parent.width - 8
        spacing: 3

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(48, tileView.height / 3)
            height: width
            radius: width / 2
            color: Theme.avatarFill

            Image {
                anchors.centerIn: parent
                width: parent.width * 0.55
                height: width
                source: "qrc:/zelvochat/icons/person-fill.svg"
                sourceSize.width: width
                sourceSize.height: height
            }
        }
        Label {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: tileView.tile.label
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Theme.onFill
            font.pixelSize: Theme.fontCaption
            font.weight: Font.DemiBold
        }
        Label {
            visible: tileView.tile.invited
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "Invitation envoyée"
            textFormat: Text.PlainText
            color: Theme.alpha(Theme.onFill, 0.73)
            font.pixelSize: Theme.fontTiny
        }
    }
    // The media test of this participant is on offer: a remote camera within reach that the probe
    // can test now.
    // A camera in a tile narrower than it is tall shows as a portrait that follows the face.
    readonly property bool portrait: tileView.tile.showsVideo && !tileView.tile.isScreen && tileView.width < tileView.height
    readonly property bool probeOffered: tileView.probe !== null && !tileView.tile.isLocal && !tileView.tile.isScreen
                                         && !tileView.tile.intermission
                                         && tileView.listed(tileView.probe.testable, tileView.tile.identity)
    // The probe no longer shows anything for this participant: its popover closes. Only on
    // changes, so that a tile appearing while another is tested opens nothing.
    readonly property bool probeElsewhere: tileView.probe === null || !tileView.probe.showsContent
                                           || tileView.probe.target !== tileView.tile.identity

    // Starts the test and opens the popover when the probe shows it for this participant at once
    // (its wait, or why it cannot run yet).
    function startProbe() {
        tileView.probe.start(tileView.tile.identity);
        if (tileView.probeElsewhere)
            probePopup.close();
        else
            probePopup.open();
    }

    onProbeElsewhereChanged: {
        if (tileView.probeElsewhere)
            probePopup.close();
    }

    // Tests how long a picture and a beep take to come back from the participant; the popover
    // shows the wait and then the outcome.
    RoundButton {
        id: probeButton

        objectName: "callProbeButton"
        visible: tileView.probeOffered
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.margins: Theme.spacingCompact
        z: 2
        width: 28
        height: 28
        padding: Theme.spacingSmall
        icon.source: "qrc:/zelvochat/icons/waveform.svg"
        icon.width: 16
        icon.height: 16
        icon.color: Theme.onFill
        ToolTip.visible: hovered
        ToolTip.text: "Test audio et vidéo"
        Accessible.name: "Test audio et vidéo"
        onClicked: tileView.startProbe()
    }
    // The tile's context menu: its one entry is the media test, and without it no menu opens.
    TapHandler {
        objectName: "callTileContextTap"
        acceptedButtons: Qt.RightButton
        onTapped: {
            if (tileView.probeOffered)
                probeMenu.popup();
        }
    }
    Menu {
        id: probeMenu

        objectName: "callProbeMenu"

        MenuItem {
            objectName: "callProbeEntry"
            text: "Tester la latence audio et vidéo"
            icon.source: "qrc:/zelvochat/icons/waveform.svg"
            enabled: tileView.probeOffered
            onTriggered: tileView.startProbe()
        }
    }
    // Attached to the whole tile, under its top edge.
    Popup {
        id: probePopup

        objectName: "callProbePopup"
        x: (tileView.width - probePopup.width) / 2
        y: 40
        margins: Theme.spacingCompact
        padding: Theme.spacingLarge
        width: Math.max(215, probeContent.implicitWidth + 24)

        Loader {
            id: probeContent

            active: tileView.probe !== null
            sourceComponent: CallMediaProbeTooltip {
                probe: tileView.probe // qmllint disable unqualified
            }
        }
    }
    // A participant's tile reads « Vidéo », and « Parle » while they speak; a shared screen or an
    // invited guest's card reads its label.
    Accessible.name: tileView.tile.intermission ? "Connexion du participant interrompue"
                     : tileView.tile.isScreen || tileView.tile.invited ? tileView.tile.label : "Vidéo"
    Accessible.description: tileView.tile.speaking ? "Parle" : ""
}
