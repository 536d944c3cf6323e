import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import ZelvoChat

// The round picture of one person or group: the photo cut to a circle, else the caller's symbol or
// the initials on a tinted disc. A person on leave is washed out under a "Zzz" mark.
Item {
    id: avatar

    required property avatarPicture picture
    property real size: 32
    // The application's accent: teal on a dark window, a deep teal on a light one.
    readonly property color accent: Theme.accentOn(palette.window)

    width: size
    height: size
    Accessible.role: Accessible.Graphic
    Accessible.name: picture.onLeave ? "En congés" : picture.name
    Accessible.ignored: !picture.onLeave

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Qt.rgba(0.19, 0.69, 0.78, 0.16)
        visible: !avatar.picture.hasImage || !photo.isImageLoaded(avatar.picture.image)
        IconImage {
            objectName: "avatarFallbackIcon"
            anchors.centerIn: parent
            visible: avatar.picture.fallbackIcon !== ""
            source: avatar.picture.fallbackIcon
            sourceSize.width: Math.round(avatar.size * (avatar.picture.personSymbol ? 0.40 : 0.5))
            sourceSize.height: Math.round(avatar.size * (avatar.picture.personSymbol ? 0.40 : 0.5))
            color: avatar.accent
        }
        Label {
            anchors.centerIn: parent
            visible: avatar.picture.fallbackIcon === ""
            text: avatar.picture.initials
            textFormat: Text.PlainText
            color: avatar.accent
            font.pixelSize: Math.max(8, avatar.size * 0.42)
            font.weight: Font.DemiBold
        }
    }
    Canvas {
        id: photo
        anchors.fill: parent
        visible: avatar.picture.hasImage
        onImageLoaded: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            if (!avatar.picture.hasImage || !isImageLoaded(avatar.picture.image))
                return
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, width / 2, 0, 2 * Math.PI)
            ctx.clip()
            ctx.drawImage(avatar.picture.image, 0, 0, width, height)
        }
        Component.onCompleted: {
            if (avatar.picture.hasImage)
                loadImage(avatar.picture.image)
        }
        Connections {
            target: avatar
            function onPictureChanged() {
                if (avatar.picture.hasImage)
                    photo.loadImage(avatar.picture.image)
                photo.requestPaint()
            }
        }
    }
    // On leave: the picture washed towards grey and darkened a little, then the mark.
    Rectangle {
        objectName: "avatarLeaveMark"
        anchors.fill: parent
        radius: width / 2
        visible: avatar.picture.onLeave
        color: Qt.rgba(0.42, 0.42, 0.42, 0.30)
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: Qt.rgba(0, 0, 0, 0.12)
        }
        Text {
            anchors.centerIn: parent
            text: "Zzz"
            color: "white"
            style: Text.Raised
            styleColor: Qt.rgba(0, 0, 0, 0.65)
            font.pixelSize: Math.max(6, avatar.size * 0.34)
            font.bold: true
            Accessible.ignored: true
        }
    }
}
