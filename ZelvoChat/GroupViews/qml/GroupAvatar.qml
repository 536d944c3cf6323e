pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import ZelvoChat

// The picture of a group, drawn from the pieces its model placed: avatars, the text "Moi", the
// overflow badge, their rings and the grid's tinted circle.
Item {
    id: avatarRoot

    property groupAvatarPicture picture

    implicitWidth: picture.width
    implicitHeight: picture.height
    Accessible.role: Accessible.Graphic
    Accessible.name: picture.accessibleLabel
    Accessible.ignored: !picture.accessible

    Rectangle {
        visible: avatarRoot.picture.tinted
        anchors.fill: parent
        radius: width / 2
        color: Theme.alpha(Theme.unread, 0.12)
    }

    Repeater {
        model: avatarRoot.picture.pieces
        delegate: Item {
            id: piece
            required property groupAvatarPiece modelData
            x: modelData.x
            y: modelData.y
            z: modelData.z
            width: modelData.diameter
            height: modelData.diameter

            Rectangle {
                anchors.fill: parent
                radius: width / 2
                visible: piece.modelData.backed
                color: avatarRoot.palette.window
            }
            ProfileAvatar {
                visible: !piece.modelData.badge && !piece.modelData.showsOwnText
                size: piece.modelData.diameter
                picture: piece.modelData.picture
            }
            Label {
                anchors.centerIn: parent
                visible: piece.modelData.showsOwnText || piece.modelData.badge
                text: piece.modelData.badge ? piece.modelData.badgeText : "Moi"
                textFormat: Text.PlainText
                font.pixelSize: piece.modelData.diameter * (piece.modelData.badge ? 0.37 : 0.35)
                font.weight: Font.DemiBold
                color: piece.modelData.badge ? avatarRoot.palette.windowText : avatarRoot.palette.highlight
            }
            Rectangle {
                anchors.fill: parent
                radius: width / 2
                color: "transparent"
                visible: piece.modelData.accentRing || piece.modelData.primaryRing
                         || piece.modelData.backgroundRing
                border.width: piece.modelData.ringWidth
                border.color: piece.modelData.accentRing ? avatarRoot.palette.highlight
                            : piece.modelData.backgroundRing ? avatarRoot.palette.window
                            : Theme.alpha(Theme.neutral, 0.36)
            }
            PlainToolTip {
                visible: hover.hovered && piece.modelData.tooltip !== ""
                text: piece.modelData.tooltip
            }
            HoverHandler { id: hover }
        }
    }
}
