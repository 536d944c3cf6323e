import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// A menu item that shows its action's keyboard shortcut beside the text, which the stock menu
// items leave out; on Linux the menus are where people learn the shortcuts.
MenuItem {
    id: item

    // A command the application does not offer takes no room in its menu.
    readonly property bool offered: !item.action || item.action.enabled
    visible: item.offered
    height: item.offered ? item.implicitHeight : 0

    // As the platform writes it, in the interface's language: "Ctrl+Maj+M".
    readonly property string shortcutText: item.action && item.action.shortcut
                                           ? KeySequenceText.nativeText(item.action.shortcut) : ""
    readonly property color textColor: item.highlighted ? item.palette.highlightedText
                                                        : item.palette.windowText

    // No ids inside: the style defers this property, and an id would force it to build at once.
    contentItem: RowLayout {
        spacing: 32

        Label {
            Layout.fillWidth: true
            text: item.text
            font: item.font
            color: item.textColor
        }

        Label {
            visible: item.shortcutText.length > 0
            text: item.shortcutText
            font: item.font
            color: item.textColor
            opacity: 0.6
        }
    }
}
