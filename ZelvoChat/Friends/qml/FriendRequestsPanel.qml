import QtQuick
import QtQuick.Controls
import ZelvoChat

// The rail's friend-request popover: the requests that wait, as a highlighted card (nothing while
// none waits), the way to the friends window and the button that closes the popover.
Column {
    id: panel

    required property NavigationRailModel rail

    spacing: Theme.spacing

    Item {
        width: panel.width
        height: close.height
        ToolButton {
            id: close
            objectName: "friendRequestsClose"
            anchors.right: parent.right
            text: "Fermer"
            display: AbstractButton.IconOnly
            icon.source: "qrc:/zelvochat/icons/xmark.svg"
            icon.width: 14
            icon.height: 14
            ToolTip.visible: hovered
            ToolTip.text: text
            onClicked: panel.rail.closeFriendRequests()
        }
    }
    FriendRequestsSection {
        width: panel.width
        model: panel.rail.friendRequests
    }
    Button {
        objectName: "friendRequestsAddFriend"
        text: "Ajouter un ami…"
        icon.source: "qrc:/zelvochat/icons/person-badge-plus.svg"
        onClicked: panel.rail.addFriend()
    }
}
