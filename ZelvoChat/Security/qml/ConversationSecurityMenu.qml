import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import ZelvoChat

// « Plus d’actions » at the end of a conversation's header: its popover holds the extra actions,
// then « Sécurité · <level> ». The entry closes the popover first and opens the security details
// on a later turn of the event loop, once.
ToolButton {
    id: menu

    required property ConversationSecurityControl security
    // Shown above the security entry.
    default property alias actions: extra.data
    property alias showing: popover.visible

    objectName: "conversationSecurityMenu"
    width: 24
    height: 28
    display: AbstractButton.IconOnly
    text: "Plus d’actions"
    icon.source: "qrc:/zelvochat/icons/ellipsis.svg"
    icon.width: 17
    icon.height: 17
    icon.color: menu.palette.buttonText
    flat: true
    background: null
    Accessible.name: text
    ToolTip.visible: hovered && !popover.visible
    ToolTip.text: text
    onClicked: popover.visible ? popover.close() : popover.open()

    // The level's tint in this view's colour scheme.
    ConversationSecurityControl {
        id: style
        level: menu.security.level
        dark: menu.palette.window.hslLightness < 0.5
    }
    // While the menu is on screen, its level is assessed again every minute.
    Binding {
        target: menu.security
        property: "shown"
        value: menu.visible
    }

    // The details open on a later turn of the event loop than the popover's closing.
    Timer {
        id: later
        interval: 0
        onTriggered: menu.security.open()
    }
    Popup {
        id: popover
        objectName: "conversationSecurityPopover"
        y: menu.height
        x: menu.width - width
        padding: Theme.spacingCompact
        Column {
            spacing: Theme.spacingSmall
            Column {
                id: extra
                spacing: Theme.spacingSmall
            }
            AbstractButton {
                id: entry
                objectName: "conversation-security"
                width: Math.max(implicitWidth, extra.width)
                padding: 0
                leftPadding: 9
                rightPadding: 9
                topPadding: Theme.spacingCompact
                bottomPadding: Theme.spacingCompact
                text: menu.security.entry
                Accessible.name: text
                Accessible.role: Accessible.MenuItem
                contentItem: Row {
                    spacing: Theme.spacingCompact
                    IconImage {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 16
                        height: 16
                        sourceSize.width: 16
                        sourceSize.height: 16
                        source: menu.security.symbol
                        color: style.tint
                    }
                    Label {
                        anchors.verticalCenter: parent.verticalCenter
                        text: entry.text
                        textFormat: Text.PlainText
                    }
                }
                background: Rectangle {
                    radius: 4
                    color: entry.hovered ? Theme.alpha(Theme.neutral, 0.15) : "transparent"
                }
                onClicked: {
                    popover.close();
                    later.start();
                }
            }
        }
    }
}
