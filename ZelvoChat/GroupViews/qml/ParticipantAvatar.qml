import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl

// One person's (or a group's) round picture: the photo cut to a circle when there is one, else
// the initials (or a group's symbol) on a tinted circle.
Item {
    id: avatar

    property string imageSource: ""
    property string initials: ""
    // Drawn in place of the initials when set.
    property string fallbackIcon: ""
    property real diameter: 36

    width: diameter
    height: diameter

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Qt.rgba(0.19, 0.69, 0.78, 0.25)
        visible: avatar.imageSource === "" || !photo.isImageLoaded(avatar.imageSource)
        IconImage {
            objectName: "avatarFallbackIcon"
            anchors.centerIn: parent
            visible: avatar.fallbackIcon !== ""
            source: avatar.fallbackIcon
            sourceSize.width: Math.round(avatar.diameter * 0.5)
            sourceSize.height: Math.round(avatar.diameter * 0.5)
            color: avatar.palette.windowText
            opacity: 0.7
        }
        Label {
            anchors.centerIn: parent
            visible: avatar.fallbackIcon === ""
            text: avatar.initials
            textFormat: Text.PlainText
            font.pixelSize: Math.max(8, avatar.diameter * 0.38)
            font.bold: true
        }
    }
    Canvas {
        id: photo
        anchors.fill: parent
        visible: avatar.imageSource !== ""
        onImageLoaded: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            if (avatar.imageSource === "" || !isImageLoaded(avatar.imageSource))
                return
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, width / 2, 0, 2 * Math.PI)
            ctx.clip()
            ctx.drawImage(avatar.imageSource, 0, 0, width, height)
        }
        Component.onCompleted: {
            if (avatar.imageSource !== "")
                loadImage(avatar.imageSource)
        }
        Connections {
            target: avatar
            function onImageSourceChanged() {
                if (avatar.imageSource !== "")
                    photo.loadImage(avatar.imageSource)
                photo.requestPaint()
            }
        }
    }
}
