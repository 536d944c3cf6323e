import QtQuick
import QtQuick.Controls
import ZelvoChat

// The frame of a group's settings: the group's picture, name and member count as its identity.
// Its parts are made here, in a file whose components any context may build, since the frame's
// two arrangements load them where the width puts them.
ConversationSettingsLayout {
    id: frame

    required property GroupManagementModel management

    name: frame.management.name
    picture: Component {
        GroupAvatar {
            objectName: "groupSettingsAvatar"
            picture: frame.management.avatar // qmllint disable unqualified
        }
    }
    detail: Component {
        Label {
            objectName: "groupSettingsCount"
            text: frame.management.memberCountText // qmllint disable unqualified
            font.pixelSize: Theme.fontCaption
            horizontalAlignment: frame.wide ? Text.AlignHCenter : Text.AlignLeft // qmllint disable unqualified
            opacity: 0.7
        }
    }
}
