pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import ZelvoChat

// A message's menu as the pane decided it: the top-level entries, then « Plus » with the others
// when there are any. The only destructive entry draws in red.
Menu {
    id: messageMenu
    objectName: "messageMenu"

    property MessageMenu entries: null
    // The message's reactions: the menu opens with its quick reactions when they are offered.
    property BubbleReactions reactions: null

    // As wide as its line of reactions: narrower, the line ran past the menu and, by the window's
    // edge, out of the window.
    width: Math.max(implicitWidth, reactionPalette.visible ? reactionPalette.implicitWidth + leftPadding + rightPadding : 0)

    // One icon per quick reaction, then « Tous les émojis »; the menu closes on a choice.
    Row {
        id: reactionPalette
        objectName: "reactionPalette"
        visible: messageMenu.reactions !== null && messageMenu.reactions.offersPalette
        height: visible ? implicitHeight : 0
        padding: Theme.spacingSmall
        spacing: Theme.spacingTiny
        Repeater {
            model: messageMenu.reactions ? messageMenu.reactions.quick : null
            delegate: AbstractButton {
                id: paletteEntry
                objectName: "paletteReaction"
                required property string emoji
                required property string name
                required property bool selected
                width: 30
                height: 30
                Accessible.name: paletteEntry.name
                Accessible.selected: paletteEntry.selected
                ToolTip.visible: hovered
                ToolTip.text: paletteEntry.name
                background: Rectangle {
                    radius: Theme.radiusTiny
                    color: paletteEntry.palette.highlight
                    opacity: paletteEntry.hovered ? 0.15 : 0
                }
                contentItem: Text {
                    text: paletteEntry.emoji
                    textFormat: Text.PlainText
                    font.pixelSize: 21
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: {
                    messageMenu.reactions.add(paletteEntry.emoji)
                    messageMenu.dismiss()
                }
            }
        }
        AbstractButton {
            id: paletteAll
            objectName: "paletteAllEmojis"
            width: 30
            height: 30
            Accessible.name: "Tous les émojis"
            ToolTip.visible: hovered
            ToolTip.text: "Tous les émojis"
            contentItem: Text {
                text: "⌄"
                font.pixelSize: Theme.fontSubtitle
                color: paletteAll.palette.buttonText
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            onClicked: {
                messageMenu.reactions.openPicker()
                messageMenu.dismiss()
            }
        }
    }

    // Takes « Plus » out without destroying it (removeMenu would, and the menu added back right
    // after would be a dead one: the application crashed when its row went).
    function detachMore() {
        for (let i = 0; i < messageMenu.count; ++i) {
            const entry = messageMenu.itemAt(i) as MenuItem
            if (entry && entry.subMenu === messageMenu.moreMenu) {
                messageMenu.takeMenu(i)
                return
            }
        }
    }
    onEntriesChanged: {
        messageMenu.detachMore()
        if (messageMenu.entries && messageMenu.entries.more.count > 0) messageMenu.addMenu(moreMenu)
    }

    Instantiator {
        model: messageMenu.entries ? messageMenu.entries.main : null
        delegate: MessageMenuEntry {}
        onObjectAdded: (index, object) => {
            object.entries = messageMenu.entries.main
            // After the palette, which always holds the first place.
            messageMenu.insertItem(index + 1, object)
        }
        onObjectRemoved: (index, object) => messageMenu.removeItem(object)
    }

    property Menu moreMenu: Menu {
        objectName: "moreMenu"
        title: messageMenu.entries ? messageMenu.entries.moreTitle : ""
        Instantiator {
            model: messageMenu.entries ? messageMenu.entries.more : null
            delegate: MessageMenuEntry {}
            onObjectAdded: (index, object) => {
                object.entries = messageMenu.entries.more
                messageMenu.moreMenu.insertItem(index, object)
            }
            onObjectRemoved: (index, object) => messageMenu.moreMenu.removeItem(object)
        }
    }
}
