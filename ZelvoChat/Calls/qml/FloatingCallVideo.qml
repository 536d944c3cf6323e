import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import ZelvoChat

// The floating video of a connected call: a frameless window above the others, out of the task
// bar, never taking the keyboard. The shared screen of another participant stands
// beside the cameras' strip; without one the cameras share the window. A click grows or shrinks
// it; a drag moves it. Its frame is the model's; moves by the user go back to the model. Under
// Wayland the window is an ordinary frameless one the compositor places.
Window {
    id: floating

    required property VideoCallViewModel call
    // The devices the microphone's and the camera's right clicks offer; none: no menu.
    property CallDevicePreferences devices: null
    readonly property CallRoomViewModel room: floating.call.room
    readonly property CallRoomWindows windows: floating.room.windows
    readonly property CallPictureInPicture pip: floating.windows.floatingVideo
    // What the panel shows inside its frame, as the model decides it for the panel's size.
    readonly property floatingContent shown: contentModel.content

    // The user is moving or resizing the window (a drag of the video or of its handle): its
    // changes go back to the model. The model's own frames are not reported back: the platform
    // moves and sizes the window one value at a time, and a frame half old and half new would undo
    // the model's change.
    property bool userMoves: false
    property bool reporting: false
    // The model's frame, reached over 0.18 s when the model animates its change (never under
    // reduced motion); the model tells whether it animates before it tells the new frame.
    property real frameX: floating.pip.frame.x
    property real frameY: floating.pip.frame.y
    property real frameWidth: floating.pip.frame.width
    property real frameHeight: floating.pip.frame.height

    // The shared screen's picture told its size: the docked strip and the strip beside it fit it.
    function sharePictureSized(width: real, height: real) {
        floating.windows.shareSizeKnown(width, height);
        contentModel.pictureSized(floating.shown.share.key, width, height);
    }
    function report() {
        if (floating.userMoves)
            reportLater.start();
    }
    function reportNow() {
        floating.reporting = true;
        floating.pip.panelMoved(floating.x, floating.y, floating.width, floating.height);
        floating.reporting = false;
    }

    objectName: "floatingCallVideo"
    title: "Vidéo flottante"
    color: Theme.shade
    // Above the other windows; below them while a press on a panel lasts.
    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowDoesNotAcceptFocus
           | (!floating.pip.placesWindow ? 0
              : floating.pip.belowOthers ? Qt.WindowStaysOnBottomHint : Qt.WindowStaysOnTopHint)
    minimumWidth: floating.pip.minimumWidth
    minimumHeight: floating.pip.minimumHeight
    Behavior on frameX {
        enabled: floating.pip.animates
        NumberAnimation {
            duration: 180
            easing.type: Easing.OutCubic
        }
    }
    Behavior on frameY {
        enabled: floating.pip.animates
        NumberAnimation {
            duration: 180
            easing.type: Easing.OutCubic
        }
    }
    Behavior on frameWidth {
        enabled: floating.pip.animates
        NumberAnimation {
            duration: 180
            easing.type: Easing.OutCubic
        }
    }
    Behavior on frameHeight {
        enabled: floating.pip.animates
        NumberAnimation {
            duration: 180
            easing.type: Easing.OutCubic
        }
    }
    // The model places the window where a client may place one; the size always follows it.
    Binding on x {
        when: floating.pip.placesWindow
        value: floating.frameX
    }
    Binding on y {
        when: floating.pip.placesWindow
        value: floating.frameY
    }
    width: floating.frameWidth
    height: floating.frameHeight
    visible: true
    onXChanged: floating.report()
    onYChanged: floating.report()
    onWidthChanged: floating.report()
    onHeightChanged: floating.report()

    CallPictureInPictureContent {
        id: contentModel

        room: floating.room
        area: Qt.size(floating.width, floating.height)
    }

    // On every desktop, and listed neither in the task bar nor in the pager (X11).
    EveryDesktopWindow {
        window: floating
    }

    // Another participant's share that starts puffs around the video for a moment.
    Loader {
        active: floating.pip.smokeShown
        sourceComponent: FloatingShareSmokeWindow {
            panel: floating // qmllint disable unqualified
            pip: floating.pip // qmllint disable unqualified
        }
    }

    Connections {
        target: floating.pip
        function onChanged() {
            if (!floating.reporting)
                floating.userMoves = false;
        }
        function onRaiseRequested() {
            floating.raise();
        }
        // A share that starts or ends gives the panel a small shake; reduced motion gives none.
        function onShareNudge(started: bool, dx: real, dy: real, milliseconds: int) {
            nudge.dx = dx;
            nudge.dy = dy;
            nudge.duration = milliseconds;
            nudge.restart();
        }
    }
    SequentialAnimation {
        id: nudge

        property real dx: 0
        property real dy: 0
        property int duration: 200

        PropertyAction { target: content; property: "x"; value: nudge.dx }
        PropertyAction { target: content; property: "y"; value: nudge.dy }
        ParallelAnimation {
            NumberAnimation { target: content; property: "x"; to: 0; duration: nudge.duration; easing.type: Easing.OutBack }
            NumberAnimation { target: content; property: "y"; to: 0; duration: nudge.duration; easing.type: Easing.OutBack }
        }
    }

    Item {
        id: content

        width: floating.width
        height: floating.height

        // The arrangement the model chose; a layout's change swaps it in over 0.18 s (at once
        // under reduced motion).
        Loader {
            id: arrangement

            anchors.fill: parent
            sourceComponent: [rightEdge, shareWithStrip, shareWithThumbnails, cameraGrid, single][floating.shown.arrangement]
            onLoaded: {
                if (floating.pip.reducesMotion())
                    return;
                arrangement.item.scale = 0.98;
                arrival.restart();
            }
        }
        NumberAnimation {
            id: arrival

            target: arrangement.item
            property: "scale"
            to: 1
            duration: 180
            easing.type: Easing.OutCubic
        }

        // A click grows or shrinks the video, unless the red pointer is on over a shared screen; a
        // drag moves the window.
        TapHandler {
            enabled: floating.shown.expandable && !(floating.shown.showsShare && floating.room.pointer.enabled)
            onTapped: floating.pip.toggleExpanded()
        }
        DragHandler {
            target: null
            onActiveChanged: {
                if (!active)
                    return;
                // What moves the window now is the user.
                floating.userMoves = true;
                floating.startSystemMove();
            }
        }
        // The controls over the video: the call's options, its panels and hang-up, close.
        FloatingCallChrome {
            anchors.fill: parent
            model: floating.call.floatingChrome
            call: floating.call
            devices: floating.devices
            onCloseRequested: floating.windows.closeFloatingVideo()
            onPortraitToggled: floating.pip.toggleExpanded()
            // What sizes the window now is the user.
            onResizeStarted: floating.userMoves = true
        }
        // The cameras not shown, at the bottom left: a click opens the participants.
        CameraOffTile {
            objectName: "floatingCameraOff"
            visible: floating.shown.showsCameraOff
            anchors.left: parent.left
            anchors.bottom: parent.bottom
            anchors.margins: Theme.spacingCompact
            width: 43
            height: 28
            room: floating.room
        }
        // The video as a whole, for assistive tools: its action grows or shrinks it.
        Item {
            objectName: "floatingVideoSurface"
            anchors.fill: parent
            visible: floating.shown.expandable
            Accessible.role: Accessible.Button
            Accessible.name: "Agrandir ou réduire la vidéo flottante"
            Accessible.onPressAction: floating.pip.toggleExpanded()
        }
    }

    // Once the platform is done moving and sizing the window, and never once the window went: a
    // call queued by Qt.callLater would still run into the gone window's bindings.
    Timer {
        id: reportLater

        interval: 0
        onTriggered: floating.reportNow()
    }

    // The shared screen as the floating video shows it.
    component FloatingShare: CallRoomTileView {
        objectName: "floatingShare"
        room: floating.room // qmllint disable unqualified
        tile: floating.shown.share // qmllint disable unqualified
        videoName: "floatingShareVideo"
        bordered: false
        onPictureSized: (width, height) => floating.sharePictureSized(width, height) // qmllint disable unqualified
    }
    // A camera among others: its picture tells its size for the strip's proportions.
    component FloatingCamera: CallRoomTileView {
        room: floating.room // qmllint disable unqualified
        videoName: "floatingVideo"
        bordered: false
        onPictureSized: (width, height) => contentModel.pictureSized(tile.key, width, height) // qmllint disable unqualified
    }
    // The own camera's small picture in a thin light frame.
    component OwnPicture: CallRoomTileView {
        objectName: "floatingOwnCamera"
        visible: floating.shown.showsOwnCamera // qmllint disable unqualified
        room: floating.room // qmllint disable unqualified
        tile: floating.shown.ownCamera // qmllint disable unqualified
        implicitWidth: floating.shown.ownCameraSize.width // qmllint disable unqualified
        implicitHeight: floating.shown.ownCameraSize.height // qmllint disable unqualified
        width: implicitWidth
        height: implicitHeight
        radius: 7
        bordered: false
        border.width: 1
        border.color: Theme.alpha(Theme.onFill, 0.28)
    }

    // « Meurtrières »: the shared screen at the left, the cameras' portrait column at the right.
    Component {
        id: rightEdge

        Item {
            RowLayout {
                anchors.fill: parent
                anchors.margins: Theme.spacingCompact
                spacing: Theme.spacingCompact

                FloatingShare {
                    visible: floating.shown.showsShare // qmllint disable unqualified
                    Layout.fillWidth: true
                    Layout.fillHeight: true

                    // A click grows or shrinks the video; a right click offers the share's window.
                    AbstractButton {
                        id: shareToggle

                        objectName: "floatingShareToggle"
                        anchors.fill: parent
                        text: floating.shown.shareHelp // qmllint disable unqualified
                        hoverEnabled: true
                        Accessible.name: floating.shown.share.label // qmllint disable unqualified
                        Accessible.description: shareToggle.text
                        Accessible.onPressAction: shareToggle.clicked()
                        ToolTip.visible: shareToggle.hovered
                        ToolTip.text: shareToggle.text
                        ToolTip.delay: 600
                        onClicked: floating.pip.toggleExpanded() // qmllint disable unqualified
                        background: null
                        contentItem: null

                        TapHandler {
                            acceptedButtons: Qt.RightButton
                            onTapped: shareMenu.popup()
                        }
                        Menu {
                            id: shareMenu

                            objectName: "floatingShareMenu"
                            MenuItem {
                                objectName: "floatingOpenShareWindow"
                                text: floating.shown.openShareText // qmllint disable unqualified
                                onTriggered: floating.windows.sharedScreens.open(floating.shown.share.key) // qmllint disable unqualified
                            }
                        }
                    }
                }
                ColumnLayout {
                    objectName: "floatingCameras"
                    visible: floating.shown.column.length > 0 // qmllint disable unqualified
                    Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
                    Layout.fillWidth: !floating.shown.showsShare // qmllint disable unqualified
                    spacing: Theme.spacingCompact

                    Repeater {
                        model: floating.shown.column // qmllint disable unqualified

                        FloatingCamera {
                            id: edgeCamera

                            required property floatingContentTile modelData

                            tile: edgeCamera.modelData.tile
                            Layout.preferredWidth: edgeCamera.modelData.width
                            Layout.preferredHeight: edgeCamera.modelData.height
                            Layout.alignment: Qt.AlignRight

                            AbstractButton {
                                id: cameraToggle

                                objectName: "floatingCameraToggle"
                                visible: edgeCamera.modelData.actionName !== ""
                                anchors.fill: parent
                                text: edgeCamera.modelData.actionName
                                Accessible.name: edgeCamera.modelData.actionName
                                Accessible.onPressAction: cameraToggle.clicked()
                                onClicked: floating.pip.toggleExpanded() // qmllint disable unqualified
                                background: null
                                contentItem: null
                            }
                        }
                    }
                }
            }
        }
    }

    // The shared screen beside (or above) a strip of the other screens and the cameras.
    Component {
        id: shareWithStrip

        Item {
            GridLayout {
                readonly property bool side: floating.shown.sideStrip // qmllint disable unqualified

                anchors.fill: parent
                anchors.margins: Theme.spacingSmall
                flow: side ? GridLayout.LeftToRight : GridLayout.TopToBottom
                rowSpacing: 6
                columnSpacing: 6

                FloatingShare {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                }
                Flickable {
                    id: strip

                    objectName: "floatingStrip"
                    visible: floating.shown.strip.length > 0 // qmllint disable unqualified
                    Layout.fillWidth: !parent.side
                    Layout.fillHeight: parent.side
                    Layout.preferredWidth: parent.side ? floating.shown.stripExtent : -1 // qmllint disable unqualified
                    Layout.preferredHeight: parent.side ? -1 : floating.shown.stripExtent // qmllint disable unqualified
                    clip: true
                    contentWidth: stripTiles.width
                    contentHeight: stripTiles.height
                    flickableDirection: parent.side ? Flickable.VerticalFlick : Flickable.HorizontalFlick

                    Grid {
                        id: stripTiles

                        x: Math.max(0, (strip.width - stripTiles.width) / 2)
                        y: Math.max(0, (strip.height - stripTiles.height) / 2)
                        columns: floating.shown.sideStrip ? 1 : Math.max(1, floating.shown.strip.length) // qmllint disable unqualified
                        spacing: 5

                        Repeater {
                            model: floating.shown.strip // qmllint disable unqualified

                            FloatingCamera {
                                id: stripCamera

                                required property floatingContentTile modelData

                                tile: stripCamera.modelData.tile
                                width: stripCamera.modelData.width
                                height: stripCamera.modelData.height
                            }
                        }
                    }
                    // A click on the strip grows or shrinks the video, pointer or not.
                    TapHandler {
                        enabled: floating.room.pointer.enabled // qmllint disable unqualified
                        onTapped: floating.pip.toggleExpanded() // qmllint disable unqualified
                    }
                }
            }
        }
    }

    // The shared screen above the others' thumbnails and the own camera's picture.
    Component {
        id: shareWithThumbnails

        Item {
            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 3
                spacing: 3

                FloatingShare {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                }
                Row {
                    objectName: "floatingThumbnails"
                    visible: floating.shown.thumbnails.length > 0 // qmllint disable unqualified
                    Layout.fillWidth: true
                    Layout.leftMargin: 4
                    Layout.rightMargin: 4
                    spacing: 3

                    Repeater {
                        model: floating.shown.thumbnails // qmllint disable unqualified

                        FloatingCamera {
                            required property callRoomTile modelData

                            tile: modelData
                            width: floating.shown.thumbnailSize.width // qmllint disable unqualified
                            height: floating.shown.thumbnailSize.height // qmllint disable unqualified
                        }
                    }
                    // A click on the row grows or shrinks the video, pointer or not.
                    TapHandler {
                        enabled: floating.room.pointer.enabled // qmllint disable unqualified
                        onTapped: floating.pip.toggleExpanded() // qmllint disable unqualified
                    }
                }
                OwnPicture {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.margins: Theme.spacingCompact
                }
            }
        }
    }

    // The cameras in one or two columns.
    Component {
        id: cameraGrid

        Item {
            GridLayout {
                objectName: "floatingCameras"
                anchors.fill: parent
                anchors.margins: Theme.spacingSmall
                columns: floating.shown.gridColumns // qmllint disable unqualified
                rowSpacing: 5
                columnSpacing: 5

                Repeater {
                    model: floating.shown.grid // qmllint disable unqualified

                    FloatingCamera {
                        required property callRoomTile modelData

                        tile: modelData
                        Layout.fillWidth: true
                        Layout.minimumWidth: 10
                        Layout.preferredHeight: floating.shown.gridRowHeight // qmllint disable unqualified
                    }
                }
            }
        }
    }

    // One source, and the own camera's small picture when it is another.
    Component {
        id: single

        Item {
            FloatingCamera {
                visible: floating.shown.showsPrimary // qmllint disable unqualified
                anchors.fill: parent
                tile: floating.shown.primary // qmllint disable unqualified
            }
            OwnPicture {
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: Theme.spacingCompact
            }
        }
    }
}
