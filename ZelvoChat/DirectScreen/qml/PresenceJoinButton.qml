import QtQuick
import QtQuick.Controls
import ZelvoChat

// « Demander à rejoindre » the contact's call, or « Demande envoyée » once asked.
AbstractButton {
    id: button

    required property DesktopConversationPresence presence
    required property color accent
    property bool iconOnly: false

    text: button.presence.joinText
    enabled: !button.presence.joinRequested
    Accessible.name: text
    ToolTip.visible: hovered
    ToolTip.text: text
    onClicked: button.presence.requestJoin()
    contentItem: Row {
        spacing: Theme.spacingSmall
        Image {
            anchors.verticalCenter: parent.verticalCenter
            width: 14
            height: 14
            source: button.presence.joinIcon
            sourceSize.width: 14
                    sourceSize.height: 14
        }
        Label {
            visible: !button.iconOnly
            text: button.text
            textFormat: Text.PlainText
            font.pixelSize: Theme.fontSmall
            color: button.accent
        }
    }
}
