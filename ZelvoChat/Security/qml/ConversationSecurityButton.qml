import QtQuick
import QtQuick.Controls
import ZelvoChat

// A conversation's security as a labelled button: « Sécurité de la conversation » beside the
// level's symbol in its tint, the level's word as its accessible value; it opens the details.
Button {
    id: button

    required property ConversationSecurityControl security

    objectName: "conversation-security"
    text: button.security.title
    icon.source: button.security.symbol
    icon.color: style.tint
    icon.width: 16
    icon.height: 16
    Accessible.name: text
    Accessible.description: button.security.label
    onClicked: button.security.open()

    // The level's tint in this view's colour scheme.
    ConversationSecurityControl {
        id: style
        level: button.security.level
        dark: button.palette.window.hslLightness < 0.5
    }
}
