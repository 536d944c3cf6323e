import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import ZelvoChat

// Another participant's shared screen in a window of its own: its title and « Mémoriser cette
// disposition » over the share's tile, as large a 16:9 box as the window allows, with its own
// zoom. Full screen is the window's; its moves and its closing go back to the model.
Window {
    id: shareWindow

    required property VideoCallViewModel call
    required property sharedScreenWindow opening
    readonly property CallRoomViewModel room: shareWindow.call.room
    readonly property SharedScreenWindows windows: shareWindow.room.windows.sharedScreens
    readonly property callRoomTile tile: shareWindow.windows.tileIn(shareWindow.windows.tiles, shareWindow.opening.key)
    readonly property bool fullScreen: shareWindow.visibility === Window.FullScreen

    function report() {
        reportLater.start();
    }
    function reportNow() {
        shareWindow.windows.windowChanged(shareWindow.opening.key, Qt.rect(shareWindow.x, shareWindow.y, shareWindow.width, shareWindow.height), shareWindow.visible, shareWindow.visibility === Window.Minimized, shareWindow.active, shareWindow.fullScreen);
    }
    function toggleFullScreen() {
        shareWindow.visibility = shareWindow.fullScreen ? Window.Windowed : Window.FullScreen;
    }

    objectName: "detachedSharedScreen"
    title: shareWindow.tile.label
    color: Theme.shade
    minimumWidth: 380
    minimumHeight: 230
    x: shareWindow.opening.frame.x
    y: shareWindow.opening.frame.y
    width: shareWindow.opening.frame.width
    height: shareWindow.opening.frame.height
    visibility: shareWindow.opening.fullscreen ? Window.FullScreen : Window.Windowed
    visible: true
    onXChanged: shareWindow.report()
    onYChanged: shareWindow.report()
    onWidthChanged: shareWindow.report()
    onHeightChanged: shareWindow.report()
    onVisibilityChanged: shareWindow.report()
    onActiveChanged: shareWindow.report()
    onClosing: shareWindow.windows.closedByUser(shareWindow.opening.key)
    Component.onCompleted: shareWindow.requestActivate()

    Connections {
        target: shareWindow.windows

        function onActivationRequested(key: string) {
            if (key !== shareWindow.opening.key)
                return;
            shareWindow.raise();
            shareWindow.requestActivate();
        }
    }
    Shortcut {
        sequence: "Esc"
        enabled: shareWindow.fullScreen
        onActivated: shareWindow.toggleFullScreen()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: Theme.spacingMedium

            Label {
                Layout.fillWidth: true
                text: shareWindow.tile.label
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Theme.onFill
                font.pixelSize: Theme.fontLarge
                font.weight: Font.DemiBold
            }
            RememberCallLayoutButton {
                title: "Mémoriser cette disposition"
                onClicked: shareWindow.room.windows.rememberArrangement()
            }
        }
        Item {
            id: area

            readonly property size box: shareWindow.windows.fittedBox(Qt.size(area.width, area.height))

            Layout.fillWidth: true
            Layout.fillHeight: true

            CallRoomTileView {
                objectName: "detachedShareTile"
                visible: shareWindow.tile.key.length > 0
                anchors.centerIn: parent
                width: area.box.width
                height: area.box.height
                room: shareWindow.room
                tile: shareWindow.tile
                screenshots: shareWindow.call.screenshots
                bordered: false
                zoomable: true
                detached: true
                windowFullScreen: shareWindow.fullScreen
                pointer: shareWindow.room.pointer
                onToggleWindowFullScreen: shareWindow.toggleFullScreen()
            }
        }
    }

    // Once the platform is done moving and sizing the window, and never once the window went: a
    // call queued by Qt.callLater would still run into the gone window's bindings.
    Timer {
        id: reportLater

        interval: 0
        onTriggered: shareWindow.reportNow()
    }
}
