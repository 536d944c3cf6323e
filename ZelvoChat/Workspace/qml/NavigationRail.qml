import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// The rail at the leading edge: conversations with the unread badge, the friend requests and the
// call-back requests with their popovers, and the settings at the bottom, on the poster surface.
Item {
    id: rail

    required property NavigationRailModel model
    property bool darkAppearance: false

    readonly property color railInk: Qt.rgba(0.98, 0.94, 0.86, 1)
    readonly property color selectedRailInk: Qt.rgba(0.13, 0.24, 0.2, 1)
    readonly property color railHighlight: darkAppearance ? Qt.rgba(0.77, 0.86, 0.77, 1)
                                                          : Qt.rgba(0.88, 0.91, 0.84, 1)

    // A request entry: filled with its tint while requests wait. Without sent requests (the friend
    // requests) a red counter sits at its top trailing corner; with them (the call-back requests)
    // a blue arrow says some were sent and a red arrow with the number says some came in.
    component RequestRailButton: ToolButton {
        id: request
        property color ink: Theme.onFill
        readonly property color symbolColor: request.count > 0 ? Theme.onFill : request.ink
        property int count: 0
        property string badge: ""
        property string value: ""
        property bool withSent: false
        property int sentCount: 0
        property color tint: Theme.requests
        implicitWidth: 40
        implicitHeight: 40
        display: AbstractButton.IconOnly
        icon.width: 22
        icon.height: 22
        icon.color: request.symbolColor
        Accessible.name: request.text
        Accessible.description: request.value
        ToolTip {
            visible: request.hovered
            text: request.text
        }
        background: Rectangle {
            radius: Theme.radius
            color: request.count > 0 ? request.tint : "transparent"

            Label {
                objectName: "requestRailCounter"
                visible: !request.withSent && request.count > 0
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: -5
                leftPadding: 5
                rightPadding: 5
                text: request.badge
                textFormat: Text.PlainText
                color: Theme.onFill
                font.pixelSize: Theme.fontTiny
                font.bold: true
                background: Rectangle {
                    radius: height / 2
                    color: Theme.danger
                    border.color: Theme.onFill
                    border.width: 1.5
                }
            }
            Label {
                objectName: "requestRailSent"
                visible: request.withSent && request.sentCount > 0
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: -5
                leftPadding: Theme.spacingSmall
                rightPadding: Theme.spacingSmall
                text: "↗"
                textFormat: Text.PlainText
                color: Theme.onFill
                font.pixelSize: Theme.fontTiny
                font.bold: true
                Accessible.ignored: true
                background: Rectangle {
                    radius: height / 2
                    color: Theme.accent
                    border.color: Theme.alpha(Theme.onFill, 0.85)
                    border.width: 1
                }
            }
            Label {
                objectName: "requestRailReceived"
                visible: request.withSent && request.count > 0
                anchors.left: parent.left
                anchors.bottom: parent.bottom
                anchors.margins: -5
                leftPadding: Theme.spacingSmall
                rightPadding: Theme.spacingSmall
                text: "↙ " + request.badge
                textFormat: Text.PlainText
                color: Theme.onFill
                font.pixelSize: Theme.fontTiny
                font.bold: true
                Accessible.ignored: true
                background: Rectangle {
                    radius: height / 2
                    color: Theme.danger
                    border.color: Theme.alpha(Theme.onFill, 0.85)
                    border.width: 1
                }
            }
        }
    }

    ReggaePosterRail {
        anchors.fill: parent
        dark: rail.darkAppearance
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.topMargin: Theme.spacingRoomy
        anchors.bottomMargin: Theme.spacingRoomy
        spacing: Theme.spacingLarge

        ToolButton {
            id: conversationsEntry
            objectName: "navigation-conversations"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 40
            Layout.preferredHeight: 36
            text: "Conversations"
            display: AbstractButton.IconOnly
            icon.source: "qrc:/zelvochat/icons/message.svg"
            icon.width: 22
            icon.height: 22
            icon.color: rail.model.conversationsSelected ? rail.selectedRailInk : rail.railInk
            Accessible.selected: rail.model.conversationsSelected
            ToolTip {
                visible: conversationsEntry.hovered
                text: "Conversations"
            }
            background: Rectangle {
                radius: 9
                color: rail.model.conversationsSelected ? rail.railHighlight : "transparent"
            }
            onClicked: rail.model.pressConversations()

            Rectangle {
                objectName: "unreadBadge"
                visible: rail.model.unreadBadge !== ""
                x: parent.width - width / 2 + 5
                y: -height / 2 + 2
                width: Math.max(height, badgeText.implicitWidth + 8)
                height: badgeText.implicitHeight + 8
                radius: height / 2
                color: Theme.unread
                // Read out as the exact total, where the badge itself stops at "99+".
                Accessible.role: Accessible.StaticText
                Accessible.name: rail.model.unreadLabel
                Text {
                    id: badgeText
                    anchors.centerIn: parent
                    text: rail.model.unreadBadge
                    color: Theme.onFill
                    font.pixelSize: Theme.fontTiny
                    font.bold: true
                }
            }
        }

        RequestRailButton {
            id: friendsEntry
            objectName: "friend-requests-rail"
            Layout.alignment: Qt.AlignHCenter
            text: "ZelvoQuests"
            icon.source: "qrc:/zelvochat/icons/person-badge-plus.svg"
            ink: rail.railInk
            count: rail.model.friendRequestCount
            badge: rail.model.friendRequestBadge
            value: rail.model.friendRequestValue
            tint: Theme.requests
            onClicked: rail.model.showsFriendRequests = !rail.model.showsFriendRequests
        }

        RequestRailButton {
            id: callbacksEntry
            objectName: "callback-requests-rail"
            Layout.alignment: Qt.AlignHCenter
            text: "Demandes de rappel"
            icon.source: "qrc:/zelvochat/icons/callback-hand.svg"
            ink: rail.railInk
            count: rail.model.callbackRequestCount
            badge: rail.model.callbackRequestBadge
            value: rail.model.callbackRequestValue
            withSent: true
            sentCount: rail.model.callbackSentCount
            tint: Qt.rgba(0.08, 0.42, 0.23, 1)
            onClicked: rail.model.showsCallbackRequests = !rail.model.showsCallbackRequests
        }

        Item {
            Layout.fillHeight: true
        }

        ToolButton {
            id: assistantEntry
            objectName: "navigation-assistant"
            visible: rail.model.offersAssistant
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 40
            Layout.preferredHeight: 36
            text: "Assistant IA"
            display: AbstractButton.IconOnly
            icon.source: "qrc:/zelvochat/icons/questionmark-circle.svg"
            icon.width: 22
            icon.height: 22
            icon.color: rail.railInk
            ToolTip {
                visible: assistantEntry.hovered
                text: "Assistant IA"
            }
            onClicked: rail.model.openAssistant()
        }

        ToolButton {
            id: settingsEntry
            objectName: "navigation-settings"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 40
            Layout.preferredHeight: 36
            text: "Réglages"
            display: AbstractButton.IconOnly
            icon.source: "qrc:/zelvochat/icons/gearshape.svg"
            icon.width: 22
            icon.height: 22
            icon.color: !rail.model.conversationsSelected ? rail.selectedRailInk : rail.railInk
            Accessible.selected: !rail.model.conversationsSelected
            ToolTip {
                visible: settingsEntry.hovered
                text: "Réglages"
            }
            background: Rectangle {
                radius: 9
                color: !rail.model.conversationsSelected ? rail.railHighlight : "transparent"
            }
            onClicked: rail.model.openSettings()
        }
    }

    // The friend requests to answer, and the way to the friends window.
    Popup {
        objectName: "friendRequestsPopover"
        x: rail.width
        y: friendsEntry.y
        width: 330
        padding: Theme.spacingWide
        visible: rail.model.showsFriendRequests
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onClosed: rail.model.showsFriendRequests = false

        FriendRequestsPanel {
            width: parent.width
            rail: rail.model
        }
    }

    Popup {
        objectName: "callbackRequestsPopover"
        x: rail.width
        y: callbacksEntry.y
        visible: rail.model.showsCallbackRequests
        // A press in the answer's popover over it keeps it open.
        closePolicy: rail.model.callbackRequests.reply.showing ? Popup.CloseOnEscape
                                                               : Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onClosed: rail.model.showsCallbackRequests = false
        padding: Theme.spacingWide

        // Made each time the popover opens, with « À rappeler » expanded.
        Loader {
            active: rail.model.showsCallbackRequests
            sourceComponent: CallbackRequestsPanel {
                model: rail.model.callbackRequests // qmllint disable unqualified
                onClose: rail.model.closeCallbackRequests() // qmllint disable unqualified
            }
        }
    }
}
