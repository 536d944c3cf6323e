import QtQuick
import QtQuick.Controls
import ZelvoChat

// One collapsible list of « Appareils »: its title opens and closes it; open, it shows a progress
// indicator, its message (a failure, or that it is empty) or one block per device.
Column {
    id: list

    required property ConversationDeviceInventory inventory

    spacing: Theme.spacingSmall

    AbstractButton {
        id: disclosure
        objectName: "securityDeviceList"
        width: parent.width
        padding: 0
        text: list.inventory.title
        Accessible.role: Accessible.Button
        Accessible.name: text
        contentItem: Row {
            spacing: Theme.spacingCompact
            Label {
                text: list.inventory.expanded ? "▾" : "▸"
                opacity: 0.7
            }
            Label {
                text: disclosure.text
            }
        }
        background: null
        onClicked: list.inventory.expanded = !list.inventory.expanded
    }
    // Made only while open: the sheet of a large group holds many closed lists.
    Loader {
        width: parent.width
        active: list.inventory.expanded
        visible: active
        sourceComponent: SecurityDeviceRows {
            inventory: list.inventory // qmllint disable unqualified
        }
    }
}
