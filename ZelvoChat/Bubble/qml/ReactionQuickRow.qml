pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import ZelvoChat

// The catalogue's quick reactions in a row, then « Tous les émojis »; each used emoji tinted.
// The bubble's reaction bar draws it at 26 points in 36 by 38 cells.
Row {
    id: quickRow
    objectName: "quickReactions"

    property BubbleReactions reactions: null
    property real emojiSize: 26
    property real cellWidth: 36
    property real cellHeight: 38

    spacing: Theme.spacingTiny
    padding: Theme.spacingCompact
    enabled: reactions !== null && !reactions.saving

    Repeater {
        model: quickRow.reactions ? quickRow.reactions.quick : null
        delegate: AbstractButton {
            id: quickButton
            objectName: "quickReaction"
            required property string emoji
            required property string name
            required property bool selected
            width: quickRow.cellWidth
            height: quickRow.cellHeight
            Accessible.name: quickButton.name
            Accessible.selected: quickButton.selected
            background: Rectangle {
                radius: 7
                color: quickButton.palette.highlight
                opacity: quickButton.selected ? 0.22 : (quickButton.hovered ? 0.1 : 0)
            }
            contentItem: Text {
                text: quickButton.emoji
                textFormat: Text.PlainText
                font.pixelSize: quickRow.emojiSize
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            onClicked: quickRow.reactions.react(quickButton.emoji)
        }
    }
    AbstractButton {
        id: allButton
        objectName: "allEmojis"
        width: quickRow.cellWidth
        height: quickRow.cellHeight
        Accessible.name: "Tous les émojis"
        contentItem: Text {
            text: "⌄"
            font.pixelSize: quickRow.emojiSize * 0.7
            color: allButton.palette.buttonText
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        onClicked: quickRow.reactions.openPicker()
    }
}
