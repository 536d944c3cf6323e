import QtQuick
import QtQuick.Controls
import ZelvoChat

// The round picture of a person: the photo, else the initials of the name.
Rectangle {
    id: avatar

    required property avatarPicture picture
    property real size: 32

    width: size
    height: size
    radius: size / 2
    color: "#8a9ba8"
    clip: true
    Accessible.name: picture.name

    Label {
        anchors.centerIn: parent
        visible: !avatar.picture.hasImage
        text: avatar.picture.initials
        textFormat: Text.PlainText
        color: "white"
        font.pixelSize: avatar.size * 0.4
    }
    Image {
        anchors.fill: parent
        visible: avatar.picture.hasImage
        source: avatar.picture.image
        fillMode: Image.PreserveAspectCrop
    }
}
