import QtQuick
import QtQuick.Controls
import ZelvoChat

// The participants whose cameras are not shown, counted ("+2") in white on black; a click opens
// the participants.
AbstractButton {
    id: cameraOff

    required property CallRoomViewModel room

    objectName: "cameraOffTile"
    text: cameraOff.room.scene.cameraOffText
    Accessible.name: cameraOff.room.scene.cameraOffDescription
    onClicked: cameraOff.room.setShowingGuests(true)

    background: Rectangle {
        radius: Theme.radiusTiny
        color: Theme.shade
    }
    contentItem: Label {
        objectName: "cameraOffCount"
        text: cameraOff.text
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: Theme.onFill
        font.pixelSize: Theme.fontHeadline
        font.weight: Font.DemiBold
    }
}
