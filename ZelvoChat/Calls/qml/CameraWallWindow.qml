import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import QtQuick.Window
import ZelvoChat

// « Caméras de l’appel »: the call's cameras in a window of their own for the fixed-screen layout,
// as large 16:9 tiles as the window allows. Its place is the model's; the user's moves and its
// closing go back to the model, which then leaves it closed for the rest of the call.
Window {
    id: wallWindow

    required property VideoCallViewModel call
    readonly property CallRoomViewModel room: wallWindow.call.room
    readonly property CallRoomWindows windows: wallWindow.room.windows
    readonly property FixedCameraWall wall: wallWindow.windows.cameraWall
    // Each request of the model brings the window to the front as the key window.
    readonly property int activations: wallWindow.wall.activations

    // While a frame the model gave is on its way (the platform moves and sizes the window one value
    // at a time, and later), what the window reports is not the user's: only once it stands where
    // the model said do its changes count as the user's moves again.
    property bool applying: false

    function matchesModel(): bool {
        const frame = wallWindow.wall.frame;
        return (!wallWindow.wall.placesWindow || (Math.abs(frame.x - wallWindow.x) < 1 && Math.abs(frame.y - wallWindow.y) < 1))
               && Math.abs(frame.width - wallWindow.width) < 1 && Math.abs(frame.height - wallWindow.height) < 1;
    }
    function report() {
        reportLater.start();
    }
    function reportNow() {
        if (wallWindow.applying) {
            wallWindow.applying = !wallWindow.matchesModel();
            return;
        }
        if (!wallWindow.matchesModel())
            wallWindow.wall.windowMoved(wallWindow.x, wallWindow.y, wallWindow.width, wallWindow.height, wallWindow.visibility === Window.FullScreen);
    }

    objectName: "cameraWallWindow"
    title: "Caméras de l’appel"
    color: Theme.shade
    minimumWidth: 330
    minimumHeight: 220
    // The model places the window where a client may place one; the size always follows it.
    Binding on x {
        when: wallWindow.wall.placesWindow
        value: wallWindow.wall.frame.x
    }
    Binding on y {
        when: wallWindow.wall.placesWindow
        value: wallWindow.wall.frame.y
    }
    width: wallWindow.wall.frame.width
    height: wallWindow.wall.frame.height
    visibility: wallWindow.wall.fullscreen ? Window.FullScreen : Window.Windowed
    visible: true
    onXChanged: wallWindow.report()
    onYChanged: wallWindow.report()
    onWidthChanged: wallWindow.report()
    onHeightChanged: wallWindow.report()
    onVisibilityChanged: wallWindow.report()
    onClosing: wallWindow.wall.closedByUser()
    onActivationsChanged: {
        wallWindow.raise();
        wallWindow.requestActivate();
    }
    onActiveChanged: wallWindow.report()

    Connections {
        target: wallWindow.wall
        function onChanged() {
            wallWindow.applying = !wallWindow.matchesModel();
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: Theme.spacingRoomy

            IconImage {
                source: "qrc:/zelvochat/icons/square-grid-2x2.svg"
                sourceSize.width: 16
                sourceSize.height: 16
                color: Theme.onFill
            }
            Label {
                text: "Caméras de l’appel"
                textFormat: Text.PlainText
                color: Theme.onFill
                font.weight: Font.DemiBold
            }
            Item {
                Layout.fillWidth: true
            }
            RememberCallLayoutButton {
                title: "Mémoriser cette disposition"
                onClicked: wallWindow.windows.rememberArrangement()
            }
        }
        Column {
            visible: wallWindow.wall.tiles.length === 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: Theme.spacingCompact
            topPadding: (parent.height - 120) / 2

            IconImage {
                anchors.horizontalCenter: parent.horizontalCenter
                source: "qrc:/zelvochat/icons/video-slash.svg"
                sourceSize.width: 28
                sourceSize.height: 28
                color: Theme.onFill
            }
            Label {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Aucune caméra active"
                textFormat: Text.PlainText
                color: Theme.onFill
            }
        }
        Item {
            id: area

            readonly property cameraWallLayout grid: wallWindow.wall.gridIn(area.width, area.height)

            visible: wallWindow.wall.tiles.length > 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: Theme.spacing

            Grid {
                objectName: "cameraWallGrid"
                anchors.centerIn: parent
                columns: area.grid.columns
                spacing: Theme.spacing

                Repeater {
                    model: wallWindow.wall.tiles

                    CallRoomTileView {
                        required property callRoomTile modelData

                        width: Math.max(10, (area.width - (area.grid.columns - 1) * 8) / area.grid.columns) // qmllint disable unqualified
                        height: area.grid.tileHeight // qmllint disable unqualified
                        radius: Theme.radiusSmall
                        room: wallWindow.room // qmllint disable unqualified
                        tile: modelData
                        videoName: "cameraWallVideo"
                        bordered: false
                    }
                }
            }
        }
    }

    // Once the platform is done moving and sizing the window, and never once the window went: a
    // call queued by Qt.callLater would still run into the gone window's bindings.
    Timer {
        id: reportLater

        interval: 0
        onTriggered: wallWindow.reportNow()
    }
}
