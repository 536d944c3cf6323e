pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import ZelvoChat

// One reaction group under a bubble: its pile of paper stickers in a cell of at least 44 points.
// A click adds the reaction, a right click or Control-click opens its details; the reactions
// decide which applies.
Item {
    id: cell
    objectName: "reactionSticker"

    required property string emoji
    required property int count
    required property bool byAuthor
    required property int stamped
    required property reactionPile pile
    required property string accessibleName
    property BubbleReactions reactions: null
    property bool reduceMotion: false

    implicitWidth: Math.max(44, pile.width)
    implicitHeight: Math.max(44, pile.height)

    Accessible.role: Accessible.Button
    Accessible.name: cell.accessibleName
    Accessible.description: cell.reactions ? cell.reactions.stickerHint : ""
    Accessible.onPressAction: if (cell.reactions) cell.reactions.activateSticker(cell.emoji)

    Item {
        id: stack
        width: cell.pile.width
        height: cell.pile.height
        anchors.centerIn: parent

        Repeater {
            model: cell.pile.underneath
            delegate: Image {
                required property reactionPaper modelData
                x: modelData.x
                y: modelData.y
                z: modelData.z
                width: cell.pile.glyphSize + 4
                height: width
                smooth: true
                source: ReactionPapers.source(cell.emoji, cell.pile.glyphSize, true, modelData.hue,
                                              modelData.saturation, modelData.brightness)
                scale: modelData.scale
                rotation: modelData.rotation
                Accessible.ignored: true
            }
        }
        ReactionStampGlyph {
            x: cell.pile.top.x
            y: cell.pile.top.y
            z: cell.pile.top.z
            symbol: cell.emoji
            glyphSize: cell.pile.glyphSize
            stamped: cell.stamped
            reduceMotion: cell.reduceMotion
            hue: cell.pile.top.hue
            rotation: cell.pile.top.rotation
        }
    }

    MouseArea {
        objectName: "reactionStickerTarget"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        cursorShape: Qt.PointingHandCursor
        hoverEnabled: true
        // Released outside, nothing happens: a click arrives only inside.
        onClicked: mouse => { if (cell.reactions) cell.reactions.clickSticker(cell.emoji, mouse.button, mouse.modifiers) }
        ToolTip.visible: containsMouse
        ToolTip.delay: 600
        ToolTip.text: "Cliquer pour ajouter · clic droit pour les détails"
    }
}
