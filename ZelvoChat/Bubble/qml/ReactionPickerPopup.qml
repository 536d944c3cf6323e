import QtQuick
import QtQuick.Controls
import ZelvoChat

// The full emoji picker beside a bubble.
Popup {
    id: pickerPopup
    objectName: "reactionPickerPopup"

    property BubbleReactions reactions: null

    padding: 0
    onClosed: if (pickerPopup.reactions) pickerPopup.reactions.picker.open = false
    ReactionPicker {
        reactions: pickerPopup.reactions
    }
}
