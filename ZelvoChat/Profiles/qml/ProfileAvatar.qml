import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import ZelvoChat

// The round picture of one person or group: the photo cut to a circle over the caller's symbol or
// the initials on a tinted disc, which show alone while the photo is decoded off the GUI thread
// and for good when it does not decode.
// A person on leave is washed out under a "Zzz" mark, tested again on the shared 30-second tick.
Item {
    id: avatar

    required property avatarPicture picture
    property real size: 32
    // The application's accent: teal on a dark window, a deep teal on a light one.
    readonly property color accent: Theme.accentOn(palette.window)
    // Only an avatar with absences follows the tick.
    readonly property bool onLeave: picture.hasAbsences && picture.onLeaveAt(AvatarLeaveTick.seconds)

    width: size
    height: size
    Accessible.role: Accessible.Graphic
    Accessible.name: onLeave ? "En congés" : picture.name
    Accessible.ignored: !onLeave

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Theme.alpha(Theme.unread, 0.16)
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
    Image {
        id: photo
        objectName: "avatarPhoto"
        anchors.fill: parent
        visible: status === Image.Ready
        // Already cut to a circle by the provider, at the size drawn; a photo that does not decode
        // comes transparent, over the fallback drawn beneath.
        source: avatar.picture.hasImage ? avatar.picture.image : ""
        sourceSize.width: Math.ceil(avatar.size)
        sourceSize.height: Math.ceil(avatar.size)
        asynchronous: true
        smooth: true
    }
    // On leave: the picture washed towards grey and darkened a little, then the mark.
    Rectangle {
        objectName: "avatarLeaveMark"
        anchors.fill: parent
        radius: width / 2
        visible: avatar.onLeave
        color: Qt.rgba(0.42, 0.42, 0.42, 0.30)
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: Theme.alpha(Theme.shade, 0.12)
        }
        Text {
            anchors.centerIn: parent
            text: "Zzz"
            color: Theme.onFill
            style: Text.Raised
            styleColor: Theme.alpha(Theme.shade, 0.65)
            font.pixelSize: Math.max(6, avatar.size * 0.34)
            font.bold: true
            Accessible.ignored: true
        }
    }
}
