import QtQuick
import QtQuick.Controls
import ZelvoChat

// A message's menu as the pane decided it: the top-level entries, then « Plus » with the others
// when there are any. The only destructive entry draws in red.
Menu {
    id: messageMenu
    objectName: "messageMenu"

    property MessageMenu entries: null

    onEntriesChanged: {
        messageMenu.removeMenu(moreMenu)
        if (messageMenu.entries && messageMenu.entries.more.count > 0) messageMenu.addMenu(moreMenu)
    }

    Instantiator {
        model: messageMenu.entries ? messageMenu.entries.main : null
        delegate: MessageMenuEntry {}
        onObjectAdded: (index, object) => {
            object.entries = messageMenu.entries.main
            messageMenu.insertItem(index, object)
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
