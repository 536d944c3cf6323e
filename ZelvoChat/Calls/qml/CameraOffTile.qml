import QtQuick
import QtQuick.Controls
import ZelvoChat

// The participants whose cameras are not shown, counted ("+2"); a click opens the participants.
AbstractButton {
    id: cameraOff

    required property CallRoomViewModel room

    objectName: "cameraOffTile"
    text: cameraOff.room.scene.cameraOffText
    Accessible.name: "Caméras coupées " + text
    onClicked: cameraOff.room.setShowingGuests(true)

    background: Rectangle {
        radius: 6
        color: Qt.rgba(1, 1, 1, 0.08)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.2)
    }
    contentItem: Column {
        spacing: 2

        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 20
            height: 20
            source: "qrc:/zelvochat/icons/video-slash.svg"
            sourceSize.width: 20
            sourceSize.height: 20
        }
        Label {
            objectName: "cameraOffCount"
            anchors.horizontalCenter: parent.horizontalCenter
            text: cameraOff.text
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 15
            font.weight: Font.DemiBold
        }
    }
}
