pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// The new chat panel: search and pick one to seven contacts, name the chat if wished, then open
// the existing conversation with one contact or create a group. Every decision is the model's.
Pane {
    id: panel

    required property NewChatModel model

    padding: Theme.spacingSection
    implicitWidth: 555
    implicitHeight: 490

    ColumnLayout {
        anchors.fill: parent
        spacing: Theme.spacingRoomy

        RowLayout {
            Layout.fillWidth: true
            Label {
                text: "Nouve·au·lle·s Chat·te·s"
                font.pixelSize: Theme.fontHeadline
                font.bold: true
                Accessible.role: Accessible.Heading
            }
            Item { Layout.fillWidth: true }
            ToolButton {
                objectName: "newChatClose"
                text: "Fermer"
                display: AbstractButton.IconOnly
                icon.source: "qrc:/zelvochat/icons/xmark-circle.svg"
                enabled: !panel.model.busy
                onClicked: panel.model.close()
            }
        }
        Shortcut {
            sequence: "Esc"
            enabled: !panel.model.busy
            onActivated: panel.model.close()
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: searchRow.implicitHeight + 18
            radius: 9
            color: Theme.alpha(Theme.neutral, 0.065)
            RowLayout {
                id: searchRow
                anchors.fill: parent
                anchors.margins: 9
                spacing: Theme.spacing
                Image {
                    source: "qrc:/zelvochat/icons/magnifyingglass.svg"
                    sourceSize.width: 14
                    sourceSize.height: 14
                    Accessible.ignored: true
                }
                TextField {
                    objectName: "newChatSearch"
                    Layout.fillWidth: true
                    placeholderText: "Rechercher un contact"
                    background: null
                    text: panel.model.contactSearch
                    onTextEdited: panel.model.contactSearch = text
                }
                ToolButton {
                    objectName: "newChatClearSearch"
                    visible: panel.model.showsClearSearch
                    text: "Effacer la recherche"
                    display: AbstractButton.IconOnly
                    icon.source: "qrc:/zelvochat/icons/xmark-circle.svg"
                    onClicked: panel.model.clearSearch()
                }
            }
        }

        ListView {
            objectName: "newChatChosen"
            visible: panel.model.showsChosen
            Layout.fillWidth: true
            implicitHeight: 32
            orientation: ListView.Horizontal
            spacing: Theme.spacingCompact
            clip: true
            Accessible.name: "Contacts choisis"
            model: panel.model.chosen
            delegate: Button {
                id: chip
                required property newChatContact row
                flat: true
                enabled: chip.row.enabled
                Accessible.name: chip.row.removeLabel
                PlainToolTip {
                    visible: chip.hovered
                    text: chip.row.removeLabel
                }
                onClicked: panel.model.toggle(chip.row.id)
                background: Rectangle { radius: height / 2; color: Theme.alpha(Theme.unread, 0.13) }
                contentItem: Row {
                    spacing: 5
                    ProfileAvatar {
                        anchors.verticalCenter: parent.verticalCenter
                        size: 22
                        picture: chip.row.avatar
                    }
                    Label {
                        anchors.verticalCenter: parent.verticalCenter
                        text: chip.row.name
                        textFormat: Text.PlainText
                        font.weight: Font.Medium
                    }
                    Label {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "×"
                        font.weight: Font.DemiBold
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Label {
                text: "Contacts"
                font.weight: Font.DemiBold
                Accessible.role: Accessible.Heading
            }
            Item { Layout.fillWidth: true }
            Label {
                objectName: "newChatCount"
                text: panel.model.countText
                opacity: 0.6
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ListView {
                id: contactList
                objectName: "newChatContacts"
                anchors.fill: parent
                visible: panel.model.emptyText === ""
                spacing: 3
                clip: true
                boundsBehavior: contentHeight > height ? Flickable.DragAndOvershootBounds : Flickable.StopAtBounds
                model: panel.model.contacts
                delegate: ItemDelegate {
                    id: contact
                    required property newChatContact row
                    objectName: "newChatContact"
                    width: contactList.width
                    enabled: contact.row.enabled
                    checked: contact.row.chosen
                    Accessible.name: contact.row.name
                    Accessible.checked: contact.row.chosen
                    topPadding: 5
                    bottomPadding: 5
                    leftPadding: Theme.spacing
                    rightPadding: Theme.spacing
                    background: Rectangle {
                        radius: Theme.radiusSmall
                        color: contact.row.chosen ? Theme.alpha(Theme.unread, 0.13) : "transparent"
                    }
                    onClicked: panel.model.toggle(contact.row.id)
                    contentItem: RowLayout {
                        spacing: Theme.spacingMedium
                        ConversationParticipantIdentity {
                            name: contact.row.name
                            pseudoLabel: contact.row.pseudoLabel
                            picture: contact.row.avatar
                        }
                        Item { Layout.fillWidth: true }
                        Label {
                            text: contact.row.chosen ? "●" : "○"
                            color: contact.row.chosen ? panel.palette.highlight : panel.palette.windowText
                            Accessible.ignored: true
                        }
                    }
                }
            }
            Label {
                objectName: "newChatEmpty"
                anchors.centerIn: parent
                visible: panel.model.emptyText !== ""
                text: panel.model.emptyText
                opacity: 0.6
            }
        }

        ColumnLayout {
            visible: panel.model.showsChosen
            Layout.fillWidth: true
            spacing: 5
            Label {
                text: "Nom du chat (facultatif)"
                font.pixelSize: Theme.fontCaption
                font.weight: Font.Medium
            }
            PlainTextField {
                objectName: "newChatTitle"
                Layout.fillWidth: true
                Accessible.name: "Nom du chat (facultatif)"
                plainPlaceholder: panel.model.titlePlaceholder
                enabled: !panel.model.busy
                text: panel.model.title
                onTextEdited: panel.model.title = text
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.alpha(Theme.neutral, 0.3)
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: Theme.spacing
            Label {
                objectName: "newChatFooterMessage"
                Layout.alignment: Qt.AlignRight
                visible: panel.model.footerMessage !== ""
                text: panel.model.footerMessage
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.fontSmall
                color: panel.model.footerIsError ? Theme.error : panel.palette.windowText
                opacity: panel.model.footerIsError ? 1 : 0.6
            }
            Flow {
                Layout.alignment: Qt.AlignRight
                layoutDirection: Qt.RightToLeft
                spacing: Theme.spacingLarge
                Button {
                    objectName: "newChatCreate"
                    text: "Chat Fresh !"
                    highlighted: true
                    enabled: panel.model.canCreate
                    onClicked: panel.model.create()
                }
                Button {
                    objectName: "newChatExisting"
                    visible: panel.model.showsExistingChat
                    text: "Chat déjà utilisé"
                    enabled: !panel.model.busy
                    onClicked: panel.model.openExisting()
                }
            }
        }
    }
}
