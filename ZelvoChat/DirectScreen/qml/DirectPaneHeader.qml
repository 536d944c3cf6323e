import QtQuick
import QtQuick.Controls
import ZelvoChat

// The bar floating over the top of a direct conversation: the back button (in the one-column
// window), the avatar and the title that open the conversation's settings, the line of what the
// contact does, the wizz and « Plus d’actions ». Its bottom edge is the bevel of the conversation's
// security level. It grows with the text size: 10 + 36 + 10 points at the default size.
Rectangle {
    id: header

    required property DirectPaneModel pane
    // The detail host's inputs of the conversation; none where the pane shows without them.
    property ConversationViewModel conversation: null
    property WizzButtonModel wizz: null
    // The back action to the conversation list is there only in the one-column window.
    property bool backShown: false
    signal back()

    readonly property real contentHeight: header.pane.host.headerContentHeight
    readonly property real padding: header.pane.host.headerPadding

    objectName: "conversationHeader"
    height: header.pane.host.topInset
    // Without a level, the bar with its divider; with one, the bevel of that level: the level its
    // content publishes. The bar is opaque: with nothing to blur what passes under it, a
    // translucent one showed the rows through.
    color: palette.window
    DesktopConversationSecurityLevel.collects: true

    ConversationSecurityBevel {
        visible: header.DesktopConversationSecurityLevel.merged > 0
        anchors.fill: parent
        level: header.DesktopConversationSecurityLevel.merged
    }
    ConversationSecurityControl {
        id: fallbackSecurity
    }

    Row {
        anchors.left: parent.left
        anchors.right: callButtons.visible ? callButtons.left : callbackButton.visible ? callbackButton.left : wizzButton.visible ? wizzButton.left : securityMenu.visible ? securityMenu.left : parent.right
        anchors.leftMargin: 18
        anchors.rightMargin: 18
        anchors.verticalCenter: parent.verticalCenter
        height: header.contentHeight
        spacing: 11

        ToolButton {
            id: backButton
            objectName: "conversationBack"
            visible: header.backShown
            anchors.verticalCenter: parent.verticalCenter
            width: 32
            height: 32
            text: "Retour aux conversations"
            display: AbstractButton.IconOnly
            icon.source: "qrc:/zelvochat/icons/chevron-left.svg"
            icon.width: 16
            icon.height: 16
            icon.color: header.palette.windowText
            Accessible.name: text
            ToolTip.visible: hovered
            ToolTip.text: text
            onClicked: header.back()
        }

        // The avatar and the title both open the conversation's settings.
        AbstractButton {
            id: avatar
            objectName: "conversationAvatar"
            anchors.verticalCenter: parent.verticalCenter
            width: 36
            height: 36
            // « Sécurité de la conversation · <level> », its accessible value and its tooltip.
            readonly property string tip: header.conversation ? header.conversation.security.tip : ""
            Accessible.name: "Réglages de la conversation"
            Accessible.description: tip
            ToolTip.visible: hovered && tip !== ""
            ToolTip.text: tip
            onClicked: header.pane.openSettings()
            contentItem: Rectangle {
                radius: width / 2
                color: Theme.avatarFill
                Label {
                    anchors.centerIn: parent
                    text: header.pane.initial
                    textFormat: Text.PlainText
                    color: Theme.onFill
                    font.bold: true
                }
            }
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - avatar.width - parent.spacing - (backButton.visible ? backButton.width + parent.spacing : 0)
            Row {
                width: parent.width
                spacing: 3
                AbstractButton {
                    id: title
                    objectName: "conversationTitle"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, parent.width - (carPlay.visible ? carPlay.width + parent.spacing : 0))
                    onClicked: header.pane.openSettings()
                    contentItem: Label {
                        text: header.pane.title
                        textFormat: Text.PlainText
                        font.bold: true
                        font.pixelSize: Theme.fontTitle
                        elide: Text.ElideRight
                    }
                }
                // The contact is connected to a car system, until the time their profile says.
                Button {
                    id: carPlay
                    objectName: "carPlayMark"
                    visible: header.conversation !== null && header.conversation.presence.showsCarPlay
                    anchors.verticalCenter: parent.verticalCenter
                    flat: true
                    padding: 0
                    display: AbstractButton.IconOnly
                    focusPolicy: Qt.NoFocus
                    text: header.conversation ? header.conversation.presence.carPlayText : ""
                    icon.source: header.conversation ? header.conversation.presence.carPlayIcon : ""
                    icon.width: 14
                    icon.height: 14
                    icon.color: Theme.accentOn(header.palette.window)
                    background: null
                    Accessible.name: text
                    ToolTip.visible: hovered
                    ToolTip.text: text
                }
            }
            DesktopConversationPresenceLine {
                objectName: "conversationPresence"
                visible: header.conversation !== null && header.conversation.presence.shown
                width: parent.width
                presence: header.conversation ? header.conversation.presence : null
            }
        }
    }
    ConversationCallButtons {
        id: callButtons
        visible: header.pane.area.showsConversationActions && header.conversation !== null
        anchors.right: callbackButton.visible ? callbackButton.left : wizzButton.visible ? wizzButton.left : parent.right
        anchors.rightMargin: callbackButton.visible || wizzButton.visible ? 6 : 18
        anchors.verticalCenter: parent.verticalCenter
        Binding on buttons {
            when: header.conversation !== null
            value: header.conversation ? header.conversation.callButtons : undefined
        }
        onCall: camera => header.conversation.startCall(camera)
    }
    // Between the call buttons and the wizz: asks the contact to call back.
    Loader {
        id: callbackButton
        visible: header.pane.area.showsConversationActions && header.conversation !== null
                 && header.conversation.callbackRequest.shown
        active: header.conversation !== null
        anchors.right: wizzButton.visible ? wizzButton.left : securityMenu.visible ? securityMenu.left : parent.right
        anchors.rightMargin: Theme.spacingCompact
        anchors.verticalCenter: parent.verticalCenter
        sourceComponent: CallbackRequestButton {
            model: header.conversation.callbackRequest // qmllint disable unqualified
        }
    }
    WizzButton {
        id: wizzButton
        visible: header.pane.area.showsConversationActions && header.wizz !== null
        anchors.right: securityMenu.visible ? securityMenu.left : parent.right
        anchors.rightMargin: securityMenu.visible ? 6 : 18
        anchors.verticalCenter: parent.verticalCenter
        model: header.wizz
    }
    // Last of the trailing buttons: « Plus d’actions », whose entry names the level.
    ConversationSecurityMenu {
        id: securityMenu
        visible: header.conversation !== null
        anchors.right: parent.right
        anchors.rightMargin: Theme.spacingRoomy
        anchors.verticalCenter: parent.verticalCenter
        security: header.conversation ? header.conversation.security : fallbackSecurity
        DesktopConversationSecurityLevel.level: header.conversation ? header.conversation.security.level : 0
    }
    Rectangle {
        objectName: "headerDivider"
        visible: header.DesktopConversationSecurityLevel.merged === 0
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.alpha(Theme.neutral, 0.3)
    }
}
