import QtQuick
import QtQuick.Window
import ZelvoChat

// While a share runs: a red frame around each shared window, in windows of its own that stay on
// top and let every click through, and the stop tab on the shared source's left edge, which
// stops the share on a click and slides along the edge when dragged.
Item {
    id: overlays

    required property SharedSourceOutlines outlines

    // Each frame is four strips of windows of its own: an X server without a compositor draws a
    // transparent window black, so one window over the shared one would hide it.
    Instantiator {
        model: overlays.outlines.frames

        delegate: QtObject {
            id: outline

            required property rect modelData

            property Window top: OutlineStrip {
                objectName: "sharedSourceOutlineTop"
                frame: Qt.rect(outline.modelData.x, outline.modelData.y, outline.modelData.width, 4)
            }
            property Window bottom: OutlineStrip {
                objectName: "sharedSourceOutlineBottom"
                frame: Qt.rect(outline.modelData.x, outline.modelData.y + outline.modelData.height - 4,
                               outline.modelData.width, 4)
            }
            property Window left: OutlineStrip {
                objectName: "sharedSourceOutlineLeft"
                frame: Qt.rect(outline.modelData.x, outline.modelData.y, 4, outline.modelData.height)
            }
            property Window right: OutlineStrip {
                objectName: "sharedSourceOutlineRight"
                frame: Qt.rect(outline.modelData.x + outline.modelData.width - 4, outline.modelData.y, 4,
                               outline.modelData.height)
            }
        }
    }

    component OutlineStrip: Window {
        required property rect frame

        flags: Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint | Qt.WindowTransparentForInput
               | Qt.WindowDoesNotAcceptFocus | Qt.Tool
        color: Theme.error
        x: frame.x
        y: frame.y
        width: Math.max(1, frame.width)
        height: Math.max(1, frame.height)
        visible: true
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
