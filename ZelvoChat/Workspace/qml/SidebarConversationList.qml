pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// The sidebar: the title row, the search field, the add-a-friend button of an account without
// contacts, then the calls, the pinned conversations under "Épinglées", the others and the entry
// of the archive; or the archive itself.
Rectangle {
    id: sidebar

    required property SidebarConversationListModel model
    property NavigationRailModel rail: null
    // The rows' menus act through the root's content; without it the rows have no menu.
    property WorkspaceContent content: null
    property OtherDeviceCallRowModel otherDeviceCall: null
    property InboxProfileCardModel profileCard: null

    color: palette.window

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 15
            Layout.rightMargin: 15
            Layout.topMargin: 15
            Layout.bottomMargin: Theme.spacingLarge

            ToolButton {
                id: archivesBack
                objectName: "archivesBack"
                visible: sidebar.model.showsArchives
                text: "Conversations"
                display: AbstractButton.IconOnly
                icon.source: "qrc:/zelvochat/icons/chevron-left.svg"
                icon.color: sidebar.palette.windowText
                ToolTip {
                    visible: archivesBack.hovered
                    text: "Retour aux conversations"
                }
                onClicked: sidebar.model.showsArchives = false
            }
            Label {
                text: sidebar.model.title
                textFormat: Text.PlainText
                font.pixelSize: 20
                font.weight: Font.DemiBold
                Accessible.role: Accessible.Heading
            }
            Item {
                Layout.fillWidth: true
            }
            ToolButton {
                id: newChatButton
                objectName: "newChat"
                visible: !sidebar.model.showsArchives
                enabled: sidebar.model.canStartChat
                text: "Nouve·au·lle·s Chat·te·s"
                display: AbstractButton.IconOnly
                icon.source: "qrc:/zelvochat/icons/square-and-pencil.svg"
                icon.color: sidebar.palette.windowText
                ToolTip {
                    visible: newChatButton.hovered
                    text: newChatButton.text
                }
                onClicked: sidebar.model.newChat()
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.leftMargin: Theme.spacingLarge
            Layout.rightMargin: Theme.spacingLarge
            Layout.bottomMargin: Theme.spacing
            implicitHeight: searchRow.implicitHeight + 14
            radius: Theme.radiusSmall
            color: Theme.alpha(Theme.neutral, 0.11)

            RowLayout {
                id: searchRow
                anchors.fill: parent
                anchors.leftMargin: 9
                anchors.rightMargin: 9
                spacing: 7

                Image {
                    source: "qrc:/zelvochat/icons/magnifyingglass.svg"
                    sourceSize.width: 16
                    sourceSize.height: 16
                    opacity: 0.55
                }
                TextField {
                    objectName: "sidebarSearch"
                    Layout.fillWidth: true
                    placeholderText: "Rechercher"
                    background: null
                    text: sidebar.model.search
                    onTextEdited: sidebar.model.search = text
                    Accessible.name: "Rechercher une conversation"
                }
                ToolButton {
                    objectName: "clearSearch"
                    visible: sidebar.model.showsClearButton
                    text: "Effacer"
                    display: AbstractButton.IconOnly
                    icon.source: "qrc:/zelvochat/icons/xmark-circle.svg"
                    icon.color: sidebar.palette.windowText
                    icon.width: 16
                    icon.height: 16
                    implicitWidth: 24
                    implicitHeight: 24
                    opacity: 0.55
                    onClicked: sidebar.model.clearSearch()
                }
            }
        }

        Button {
            Layout.leftMargin: 15
            Layout.bottomMargin: Theme.spacingCompact
            visible: sidebar.model.showsAddFriend && sidebar.rail !== null
            text: "Ajouter un ami"
            icon.source: "qrc:/zelvochat/icons/person-badge-plus.svg"
            onClicked: sidebar.rail.addFriend()
        }

        Loader {
            Layout.fillWidth: true
            Layout.leftMargin: Theme.spacingLarge
            Layout.rightMargin: Theme.spacingLarge
            Layout.bottomMargin: visible ? Theme.spacing : 0
            visible: sidebar.otherDeviceCall !== null && sidebar.otherDeviceCall.shown && !sidebar.model.showsArchives
            // A component of this file could not be made by the loader: the view comes by name.
            Component.onCompleted: {
                if (sidebar.otherDeviceCall)
                    setSource("OtherDeviceCallRow.qml", {"model": sidebar.otherDeviceCall})
            }
        }

        Label {
            objectName: "sidebarEmpty"
            Layout.leftMargin: 15
            Layout.topMargin: Theme.spacingRoomy
            visible: sidebar.model.emptyText !== ""
            text: sidebar.model.emptyText
            textFormat: Text.PlainText
            opacity: 0.6
        }

        ListView {
            id: list
            objectName: "conversationList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: Theme.spacingSmall
            Layout.rightMargin: Theme.spacingSmall
            // Inside the clip, so the red marker of a call can stand left of its row.
            leftMargin: Theme.spacing
            rightMargin: Theme.spacing
            clip: true
            spacing: Theme.spacingTiny
            model: sidebar.model
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            // The rows in sight, so the typing figures of rows scrolled away rest.
            function reportShownRows() {
                sidebar.model.setShownRows(indexAt(width / 2, contentY + 1), indexAt(width / 2, contentY + height - 1))
            }
            onContentYChanged: reportShownRows()
            onHeightChanged: reportShownRows()
            onCountChanged: reportShownRows()

            delegate: ConversationInboxRow {
                required property int index
                width: ListView.view.width - 16
                stickerLoader: sidebar.model.stickerLoader
                onClicked: sidebar.model.select(index)
            }

            // One handler for the secondary clicks of every row, so scrolling builds no
            // handler per row.
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.RightButton
                enabled: sidebar.content !== null
                onClicked: mouse => {
                    const row = list.itemAt(mouse.x + list.contentX, mouse.y + list.contentY)
                    if (row)
                        rowMenu.openFor(row.conversationId, list, mouse.x, mouse.y)
                }
            }
        }

        ConversationRowMenu {
            id: rowMenu
            content: sidebar.content
        }

        // The entry of the archive, under the list.
        ItemDelegate {
            objectName: "archiveEntry"
            Layout.fillWidth: true
            Layout.leftMargin: Theme.spacingLarge
            Layout.rightMargin: Theme.spacingLarge
            visible: sidebar.model.showsArchiveEntry
            padding: 9
            onClicked: sidebar.model.showsArchives = true
            contentItem: RowLayout {
                spacing: Theme.spacing
                Image {
                    source: "qrc:/zelvochat/icons/folder.svg"
                    sourceSize.width: 18
                    sourceSize.height: 18
                    opacity: 0.7
                }
                Label {
                    text: "Archives"
                    Layout.fillWidth: true
                }
                Label {
                    text: sidebar.model.archivedCount
                    opacity: 0.6
                }
                Image {
                    source: "qrc:/zelvochat/icons/chevron-right.svg"
                    sourceSize.width: 12
                    sourceSize.height: 12
                    opacity: 0.6
                }
            }
        }

        Loader {
            Layout.fillWidth: true
            Layout.margins: Theme.spacingLarge
            Layout.topMargin: Theme.spacing
            Layout.bottomMargin: Theme.spacing
            visible: sidebar.profileCard !== null && sidebar.profileCard.shown
            Component.onCompleted: {
                if (sidebar.profileCard)
                    setSource("InboxProfileCard.qml", {"model": sidebar.profileCard})
            }
        }
    }
}
