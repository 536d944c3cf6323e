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
    // The shared screen beside the cameras takes this share of the width.
    readonly property real stripWidth: Math.min(0.2 * floating.width, 220)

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
    color: "black"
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

        RowLayout {
            anchors.fill: parent
            anchors.margins: 6
            spacing: 6

            CallRoomTileView {
                objectName: "floatingShare"
                visible: floating.windows.showsShare
                Layout.fillWidth: true
                Layout.fillHeight: true
                room: floating.room
                tile: floating.windows.share
                videoName: "floatingShareVideo"
                bordered: false
                // The docked strip fits the share's own proportions.
                onPictureSized: (width, height) => floating.windows.shareSizeKnown(width, height)
            }
            GridLayout {
                objectName: "floatingCameras"
                Layout.fillWidth: !floating.windows.showsShare
                Layout.fillHeight: true
                Layout.preferredWidth: floating.windows.showsShare ? floating.stripWidth : -1
                // Docked, or beside a share: one column; otherwise side by side.
                columns: floating.windows.showsShare || floating.pip.docked ? 1
                         : Math.max(1, floating.windows.cameras.length)
                rowSpacing: 6
                columnSpacing: 6

                Repeater {
                    model: floating.windows.cameras

                    CallRoomTileView {
                        required property callRoomTile modelData

                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        room: floating.room // qmllint disable unqualified
                        tile: modelData
                        videoName: "floatingVideo"
                        bordered: false
                    }
                }
            }
        }

        // A click grows or shrinks the video; a drag moves the window.
        TapHandler {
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
        // The video as a whole, for assistive tools: its action grows or shrinks it.
        Item {
            objectName: "floatingVideoSurface"
            anchors.fill: parent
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
}
