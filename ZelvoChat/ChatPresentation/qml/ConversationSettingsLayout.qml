import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// The frame of a conversation's settings: a header whose « Réglages de la conversation » goes
// back, then the identity in a column of its own beside the sections where the panel is wide
// enough, or atop the sections, scrolling with them, where it is not.
Item {
    id: frame

    // The identity: the conversation's name, its picture and what stands under the name.
    property string name: ""
    property avatarPicture avatar
    property Component detail: null
    // Drawn in place of the contact's avatar (a group's picture); none: `avatar`.
    property Component picture: null
    // Without it the header holds no back button.
    property bool hasBack: true
    // « Modifier » at the header's end, opening `editItems` (a group's rename and picture).
    property bool showsEditMenu: false
    property alias editItems: editMenu.contentData
    default property alias sections: column.data
    signal goBack()

    readonly property bool wide: ConversationSettingsFrame.wide(width)

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: Theme.spacingWide
            Layout.rightMargin: Theme.spacingWide
            Layout.topMargin: 7
            Layout.bottomMargin: 7
            Layout.minimumHeight: 22
            ToolButton {
                objectName: "conversationSettingsBack"
                visible: frame.hasBack
                text: "Réglages de la conversation"
                icon.source: "qrc:/zelvochat/icons/chevron-left.svg"
                icon.color: Theme.accent
                spacing: 9
                onClicked: frame.goBack()
            }
            Item { Layout.fillWidth: true }
            ToolButton {
                id: editButton
                objectName: "conversationSettingsEdit"
                visible: frame.showsEditMenu
                text: "Modifier"
                font.pixelSize: Theme.fontSmall
                font.weight: Font.DemiBold
                palette.buttonText: Theme.accent
                contentItem: Label {
                    text: editButton.text
                    font: editButton.font
                    color: Theme.accent
                }
                onClicked: editMenu.popup(editButton, 0, editButton.height)
                Menu {
                    id: editMenu
                    objectName: "conversationSettingsEditMenu"
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.windowText
            opacity: 0.12
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            // The identity's own column, wide.
            Rectangle {
                visible: frame.wide
                Layout.preferredWidth: ConversationSettingsFrame.identityWidth
                Layout.fillHeight: true
                color: Theme.alpha(Theme.windowText, 0.025)
                Loader {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.topMargin: 22
                    active: frame.wide
                    sourceComponent: identity
                    onLoaded: item.sidebar = true
                }
            }
            Rectangle {
                visible: frame.wide
                Layout.fillHeight: true
                implicitWidth: 1
                color: Theme.windowText
                opacity: 0.12
            }

            ScrollView {
                id: scroller
                objectName: "conversationSettingsContent"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumWidth: frame.wide ? ConversationSettingsFrame.contentMinimumWidth : 0
                contentWidth: availableWidth
                ScrollBar.vertical.policy: ScrollBar.AsNeeded

                Item {
                    width: scroller.availableWidth
                    implicitHeight: content.implicitHeight + 24
                    ColumnLayout {
                        id: content
                        x: 16
                        y: 12
                        width: Math.min(parent.width - 32, ConversationSettingsFrame.contentMaximumWidth)
                        spacing: 13
                        // The identity opens the column, narrow.
                        Loader {
                            Layout.fillWidth: true
                            Layout.topMargin: 5
                            Layout.bottomMargin: 5
                            active: !frame.wide
                            visible: active
                            sourceComponent: identity
                        }
                        ColumnLayout {
                            id: column
                            Layout.fillWidth: true
                            spacing: 13
                        }
                    }
                }
            }
        }
    }

    Component {
        id: identity
        ConversationSettingsIdentity {
            name: frame.name // qmllint disable unqualified
            avatar: frame.avatar // qmllint disable unqualified
            detail: frame.detail // qmllint disable unqualified
            picture: frame.picture // qmllint disable unqualified
        }
    }
}
