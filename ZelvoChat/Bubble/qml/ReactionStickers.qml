pragma ComponentBehavior: Bound
import QtQuick
import ZelvoChat

// The reaction stickers of a message, hung on the lower edge of its bubble: the author's on the
// bubble's own side, everybody else's on the other.
ReactionStickersLayout {
    id: stickers
    objectName: "reactionStickers"

    property BubbleReactions reactions: null
    property bool reduceMotion: false

    visible: reactions !== null && reactions.hasStickers
    leftCount: reactions ? reactions.leftCount : 0
    overlap: 16
    bottomClearance: 8

    Repeater {
        model: stickers.reactions ? stickers.reactions.cells : null
        delegate: ReactionStickerCell {
            reactions: stickers.reactions
            reduceMotion: stickers.reduceMotion
        }
    }
}
