import QtQuick
import QtQuick.Controls
import ZelvoChat

// One entry of a message's menu; a line above it where the menu starts a new group.
MenuItem {
    id: entry
    objectName: "menuEntry"

    required property int index
    required property string title
    required property bool separatorBefore
    required property bool destructive
    required property string iconSource
    // The list the entry belongs to, which runs its command.
    property MessageMenuEntries entries: null

    text: entry.title
    // Its symbol beside its title.
    icon.source: entry.iconSource
    icon.width: 14
    icon.height: 14
    display: AbstractButton.TextBesideIcon
    // The style's colours, but red for a destructive entry.
    Component.onCompleted: if (entry.destructive) entry.palette.windowText = Theme.error

    Rectangle {
        visible: entry.separatorBefore
        width: entry.width
        height: 1
        color: Theme.alpha(Theme.neutral, 0.4)
    }

    onTriggered: if (entry.entries) entry.entries.trigger(entry.index)
}
