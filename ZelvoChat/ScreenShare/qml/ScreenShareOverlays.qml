import QtQuick
import QtQuick.Window
import ZelvoChat

// While a share runs: a red frame around each shared window, in windows of its own that stay on
// top and let every click through, the stop tab on the shared source's left edge, which stops the
// share on a click and slides along the edge when dragged, and the others' red pointers where they
// point at the shared window.
Item {
    id: overlays

    required property SharedSourceOutlines outlines
    required property SharedPointerOverlay pointers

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

    // A pointer's panel, as the window manager leaves it (override-redirect): above every window,
    // on every desktop, in no window list, never focused, every click going to what lies below.
    Instantiator {
        model: overlays.pointers

        delegate: Window {
            id: panel

            required property string name
            required property rect frame

            objectName: "sharedPointerPanel"
            title: panel.name
            flags: Qt.ToolTip | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint | Qt.WindowDoesNotAcceptFocus
                   | Qt.WindowTransparentForInput
            color: "transparent"
            x: Math.round(panel.frame.x)
            y: Math.round(panel.frame.y)
            width: SharedPointerOverlay.PanelWidth
            height: SharedPointerOverlay.PanelHeight
            visible: true

            ScreenPointerMarker {
                id: marker

                x: SharedPointerOverlay.DotX - width / 2
                y: SharedPointerOverlay.DotY - height / 2
                name: panel.name

                onNameFrameChanged: {
                    const label = Qt.rect(marker.x + marker.nameFrame.x, marker.y + marker.nameFrame.y,
                                          marker.nameFrame.width, marker.nameFrame.height);
                    overlays.pointers.shape(panel, label); // qmllint disable unqualified
                }
            }
            Component.onCompleted: marker.nameFrameChanged()
        }
    }
}
