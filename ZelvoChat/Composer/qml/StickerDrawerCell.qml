import QtQuick
import QtQuick.Controls
import ZelvoChat

// One sticker of the drawer: a click sends it, a drag carries it onto a message. The drag stays
// inside the window, so a drop can tell it began in this process.
AbstractButton {
    id: cell

    required property int index
    required property drawerSticker modelData
    required property string dragType

    signal chosen(int index)

    objectName: "stickerCell"
    height: 90
    padding: 3
    focusPolicy: Qt.NoFocus
    text: modelData.title
    Accessible.name: modelData.title
    ToolTip.visible: hovered && !dragArea.drag.active
    ToolTip.text: modelData.title

    contentItem: Image {
        source: cell.modelData.source
        sourceSize.width: 164
        sourceSize.height: 164
        fillMode: Image.PreserveAspectFit
        asynchronous: true
    }
    background: Rectangle {
        radius: Theme.radius
        color: cell.hovered ? Theme.alpha(Theme.neutral, 0.15) : "transparent"
    }

    // The picture the pointer carries, 68 points; back in its cell once dropped.
    Image {
        id: carried
        objectName: "stickerDragProxy"
        property string stickerId: cell.modelData.stickerId
        width: 68
        height: 68
        x: (cell.width - width) / 2
        y: (cell.height - height) / 2
        visible: dragArea.drag.active
        source: cell.modelData.source
        sourceSize.width: 136
        sourceSize.height: 136
        fillMode: Image.PreserveAspectFit
        Drag.active: dragArea.drag.active
        Drag.keys: [cell.dragType]
        Drag.hotSpot.x: width / 2
        Drag.hotSpot.y: height / 2
        Drag.mimeData: ({ [cell.dragType]: cell.modelData.stickerId })
        // The bubbles make their drop areas while a sticker is carried.
        Drag.onActiveChanged: StickerDrag.carrying = Drag.active
        Component.onDestruction: if (Drag.active) StickerDrag.carrying = false
    }

    MouseArea {
        id: dragArea
        objectName: "stickerDrag"
        anchors.fill: parent
        drag.target: carried
        drag.threshold: 4
        // The picture stays under the pointer from the first move on.
        drag.smoothed: false
        onClicked: cell.chosen(cell.index)
        onReleased: {
            if (drag.active) carried.Drag.drop()
            carried.x = (cell.width - carried.width) / 2
            carried.y = (cell.height - carried.height) / 2
        }
    }
}
