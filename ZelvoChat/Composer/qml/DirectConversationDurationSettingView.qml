import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// The settings row of a direct conversation's message lifetime: "—" and nothing to open until it
// is known, then a button opening the choices (disabled while a change is on its way), and the
// last failure in red under it. Shown, it has the lifetime read from the relay.
ColumnLayout {
    id: entry

    required property DirectConversationDurationSetting setting

    spacing: Theme.spacingTiny
    Component.onCompleted: entry.setting.appear()
    onSettingChanged: entry.setting.appear()
    Component.onDestruction: entry.setting.disappear()

    ItemDelegate {
        id: row
        objectName: "conversationDurationSetting"
        Layout.fillWidth: true
        enabled: entry.setting.enabled
        opacity: entry.setting.known ? 1 : 0.6
        Accessible.name: entry.setting.button.title
        Accessible.description: entry.setting.value
        ToolTip.visible: hovered && entry.setting.known
        ToolTip.text: entry.setting.button.title
        contentItem: RowLayout {
            spacing: Theme.spacing
            Image {
                source: "qrc:/zelvochat/icons/timer.svg"
                sourceSize.width: 15
                sourceSize.height: 15
            }
            Label {
                text: entry.setting.title
                Layout.fillWidth: true
            }
            Label {
                objectName: "conversationDurationValue"
                text: entry.setting.value
                textFormat: Text.PlainText
                opacity: 0.7
            }
            Image {
                source: "qrc:/zelvochat/icons/chevron-down.svg"
                sourceSize.width: 11
                sourceSize.height: 11
            }
        }
        onClicked: if (entry.setting.known) entry.setting.button.toggle()

        ConversationDurationMenu {
            button: entry.setting.button
            y: row.height
        }
    }
    Label {
        objectName: "conversationDurationError"
        visible: entry.setting.showsError
        Layout.fillWidth: true
        text: entry.setting.error
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.fontCaption
        color: Theme.error
    }
}
