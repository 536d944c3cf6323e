import QtQuick
import QtQuick.Controls
import ZelvoChat

// The context menu of a conversation row: one menu for the whole list, filled with the entries
// the workspace content gives for the row it opens on. The mute entry opens the list of lengths.
Menu {
    id: rowMenu

    // Null leaves the menu empty; the list then never opens it.
    required property WorkspaceContent content
    // The conversation the menu was opened on.
    property string chat: ""
    property list<conversationMenuEntry> entries: []
    // Where the menu opened: the lengths open at the same place once it has closed, so the
    // closing menu never takes the click meant for them.
    property point opening
    property bool opensLengthsOnClose: false

    onClosed: {
        if (!rowMenu.opensLengthsOnClose)
            return
        rowMenu.opensLengthsOnClose = false
        rowMenu.lengths.popup(rowMenu.parent, rowMenu.opening.x, rowMenu.opening.y)
    }

    objectName: "conversationRowMenu"

    function openFor(chat: string, parentItem: Item, x: real, y: real) {
        rowMenu.chat = chat
        rowMenu.entries = rowMenu.content.rowMenu.menuFor(chat)
        rowMenu.opening = Qt.point(x, y)
        rowMenu.popup(parentItem, x, y)
    }

    // Qt 6.4's linter reads the menu's id as an unknown name inside delegates with required
    // properties; it resolves at run time.
    Instantiator {
        model: rowMenu.entries
        delegate: MenuItem {
            required property conversationMenuEntry modelData
            text: modelData.text
            icon.source: modelData.iconSource
            enabled: modelData.enabled
            onTriggered: {
                if (modelData.opensLengths)
                    rowMenu.opensLengthsOnClose = true // qmllint disable unqualified
                else
                    rowMenu.content.rowMenu.activateMenu(rowMenu.chat, modelData.action)
            }
        }
        onObjectAdded: (index, object) => rowMenu.insertItem(index, object)
        onObjectRemoved: (index, object) => rowMenu.removeItem(object)
    }

    readonly property Menu lengths: Menu {
        objectName: "muteLengths"
        title: "Ta gueule mec"

        Instantiator {
            model: rowMenu.content ? rowMenu.content.rowMenu.muteChoices() : []
            delegate: MenuItem {
                required property conversationMuteDuration modelData
                text: modelData.text
                onTriggered: rowMenu.content.rowMenu.muteFor(rowMenu.chat, modelData.seconds) // qmllint disable unqualified
            }
            onObjectAdded: (index, object) => rowMenu.lengths.insertItem(index, object)
            onObjectRemoved: (index, object) => rowMenu.lengths.removeItem(object)
        }
    }
}
