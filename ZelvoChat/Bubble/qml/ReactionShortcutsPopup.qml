import QtQuick
import QtQuick.Controls
import ZelvoChat

// The quick reactions of a bubble's reaction bar, above its « Réagir » button.
Popup {
    id: shortcuts
    objectName: "reactionShortcuts"

    property BubbleReactions reactions: null
    // Where it opens: centred over this point, above it.
    property real centreX: 0
    property real bottomY: 0

    x: centreX - width / 2
    y: bottomY - height - 4

    padding: 0
    onClosed: if (shortcuts.reactions) shortcuts.reactions.showingShortcuts = false
    ReactionQuickRow {
        reactions: shortcuts.reactions
    }
}
