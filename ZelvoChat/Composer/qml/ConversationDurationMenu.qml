pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// The popover of a conversation's lifetime button: its title, then one row per choice with the
// lifetime's bubble glyph, its name and the current one's checkmark; rows are disabled while the
// lifetime may not change. Open while the button says so.
Menu {
    id: menu
    objectName: "conversationDurations"

    required property ConversationDurationButton button

    width: 220
    onClosed: menu.button.showing = false
    // Opened and closed as the button says (the popup's own visibility would lose a binding).
    Connections {
        target: menu.button
        function onShowingChanged() {
            if (menu.button.showing)
                menu.open()
            else
                menu.close()
        }
    }

    Label {
        text: menu.button.title
        font.bold: true
        leftPadding: Theme.spacingRoomy
        topPadding: Theme.spacingMedium
        bottomPadding: Theme.spacingSmall
    }
    Repeater {
        model: menu.button.rows
        MenuItem {
            id: entry
            required property int index
            required property durationChoiceLabel modelData
            objectName: "durationChoice"
            enabled: entry.modelData.enabled
            text: entry.modelData.title
            contentItem: RowLayout {
                spacing: Theme.spacing
                DurationBubbleIcon {
                    lifetime: entry.modelData.duration
                    size: 17
                }
                Label {
                    text: entry.modelData.title
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                }
                Image {
                    visible: entry.modelData.selected
                    source: "qrc:/zelvochat/icons/checkmark.svg"
                    sourceSize.width: 13
                    sourceSize.height: 13
                }
            }
            onTriggered: menu.button.choose(entry.index)
        }
    }
}
