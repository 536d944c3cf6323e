import QtQuick
import QtQuick.Window
import ZelvoChat

// While a share runs: a red frame around each shared window, in windows of its own that stay on
// top and let every click through, and the stop tab on the shared source's left edge, which
// stops the share on a click and slides along the edge when dragged.
Item {
    id: overlays

    required property SharedSourceOutlines outlines

    Instantiator {
        model: overlays.outlines.frames

        delegate: Window {
            required property rect modelData

            objectName: "sharedSourceOutline"
            flags: Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint | Qt.WindowTransparentForInput
                   | Qt.WindowDoesNotAcceptFocus | Qt.Tool
            color: "transparent"
            x: modelData.x
            y: modelData.y
            width: modelData.width
            height: modelData.height
            visible: true

            Rectangle {
                anchors.fill: parent
                color: "transparent"
                border.color: Theme.error
                border.width: 4
            }
        }
    }

    Window {
        objectName: "stopSharingTab"
        flags: Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint | Qt.WindowDoesNotAcceptFocus | Qt.Tool
        color: "transparent"
        visible: overlays.outlines.tabShown
        x: overlays.outlines.tabFrame.x
        y: overlays.outlines.tabFrame.y
        width: Math.max(1, overlays.outlines.tabFrame.width)
        height: Math.max(1, overlays.outlines.tabFrame.height)

        StopSharingButton {
            objectName: "stopSharingButton"
            anchors.fill: parent
            title: overlays.outlines.tabTitle
            roundsLeft: overlays.outlines.tabRoundsLeft
            Accessible.role: Accessible.Button
            Accessible.name: overlays.outlines.tabTitle
            // A tooltip's popup in a window this narrow would lie over the tab and take its press.
            Accessible.description: overlays.outlines.tabHelp
            onClicked: overlays.outlines.requestStop()
            onMoved: centreY => overlays.outlines.moveTab(centreY)
        }
    }
}
