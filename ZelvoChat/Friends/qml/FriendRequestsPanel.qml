import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import ZelvoChat

// The rail's « ZelvoQuests » popover, 330 points wide: its header with « Fermer », the friend
// requests that wait with their accept and refuse buttons, or « Aucune nouvelle ZelvoQuest. », a
// divider and « Ajouter un ami », which closes the popover before adding starts.
ColumnLayout {
    id: panel

    required property NavigationRailModel rail

    objectName: "friendRequestsPanel"
    spacing: Theme.spacingLarge

    RowLayout {
        Layout.fillWidth: true
        IconImage {
            source: "qrc:/zelvochat/icons/person-badge-plus.svg"
            sourceSize.width: 17
            sourceSize.height: 17
            color: panel.palette.windowText
        }
        Label {
            text: "ZelvoQuests"
            textFormat: Text.PlainText
            font.bold: true
            font.pixelSize: Theme.fontBody
        }
        Item {
            Layout.fillWidth: true
        }
        ToolButton {
            objectName: "friendRequestsClose"
            text: "Fermer"
            display: AbstractButton.IconOnly
            icon.source: "qrc:/zelvochat/icons/xmark.svg"
            icon.width: 14
            icon.height: 14
            icon.color: panel.palette.windowText
            Accessible.name: text
            ToolTip.visible: hovered
            ToolTip.text: text
            onClicked: panel.rail.closeFriendRequests()
        }
    }
    FriendRequestsSection {
        visible: panel.rail.friendRequestCount > 0
        Layout.fillWidth: true
        model: panel.rail.friendRequests
    }
    Label {
        objectName: "friendRequestsEmpty"
        visible: panel.rail.friendRequestCount < 1
        topPadding: Theme.spacingWide
        bottomPadding: Theme.spacingWide
        text: "Aucune nouvelle ZelvoQuest."
        textFormat: Text.PlainText
        opacity: 0.7
    }
    Rectangle {
        Layout.fillWidth: true
        height: 1
        color: Theme.alpha(Theme.neutral, 0.3)
    }
    Button {
        objectName: "friendRequestsAddFriend"
        text: "Ajouter un ami"
        icon.source: "qrc:/zelvochat/icons/person-badge-plus.svg"
        onClicked: panel.rail.addFriend()
    }
}
