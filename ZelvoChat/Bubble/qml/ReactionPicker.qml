pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import ZelvoChat

// Every emoji of the catalogue by group, eight to a row, and the withdraw button once the user
// has reacted. Choosing a group shows its emojis from the top.
Column {
    id: picker
    objectName: "reactionPicker"

    property BubbleReactions reactions: null

    width: 300
    padding: Theme.spacing
    spacing: Theme.spacing

    ComboBox {
        id: categoryChoice
        objectName: "emojiCategory"
        width: picker.width - 2 * picker.padding
        model: picker.reactions ? picker.reactions.picker.categories : []
        currentIndex: picker.reactions ? picker.reactions.picker.category : 0
        Accessible.name: "Catégorie d’émojis"
        onActivated: index => {
            picker.reactions.picker.category = index
            grid.positionViewAtBeginning()
        }
    }

    GridView {
        id: grid
        objectName: "emojiGrid"
        width: 8 * 37
        height: 248
        anchors.horizontalCenter: parent.horizontalCenter
        clip: true
        cellWidth: 37
        cellHeight: 37
        visible: picker.reactions !== null && picker.reactions.picker.emojis.count > 0
        model: picker.reactions ? picker.reactions.picker.emojis : null
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
        delegate: AbstractButton {
            id: emojiButton
            objectName: "pickerEmoji"
            required property string emoji
            required property bool selected
            width: 34
            height: 34
            Accessible.name: emojiButton.emoji
            Accessible.selected: emojiButton.selected
            background: Rectangle {
                radius: Theme.radiusSmall
                color: emojiButton.palette.highlight
                opacity: emojiButton.selected ? 0.22 : (emojiButton.hovered ? 0.1 : 0)
            }
            contentItem: Text {
                text: emojiButton.emoji
                textFormat: Text.PlainText
                font.pixelSize: 24
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            onClicked: picker.reactions.picker.choose(emojiButton.emoji)
        }
    }

    Button {
        id: withdrawButton
        objectName: "withdrawReactions"
        visible: picker.reactions !== null && picker.reactions.picker.withdrawTitle.length > 0
        anchors.horizontalCenter: parent.horizontalCenter
        flat: true
        text: picker.reactions ? picker.reactions.picker.withdrawTitle : ""
        font.pixelSize: Theme.fontSmall
        palette.buttonText: Theme.error
        onClicked: picker.reactions.picker.withdraw()
    }
}
