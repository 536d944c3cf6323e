import QtQuick
import QtQuick.Controls
import ZelvoChat

// « Réagir » among a bubble's hover actions: it opens and closes the quick reactions.
ToolButton {
    id: reactButton
    objectName: "reactAction"

    property BubbleReactions reactions: null

    visible: reactions !== null && reactions.canReact
    enabled: reactions !== null && !reactions.saving
    width: 24
    height: 24
    padding: Theme.spacingTiny
    text: "♡"
    font.pixelSize: Theme.fontTitle
    font.weight: Font.Medium
    opacity: 0.7
    Accessible.name: "Réagir"
    ToolTip.visible: hovered
    ToolTip.text: "Réagir"
    onClicked: reactions.showingShortcuts = !reactions.showingShortcuts
}
