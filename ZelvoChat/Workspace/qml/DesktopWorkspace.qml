import QtQuick
import QtQuick.Controls
import ZelvoChat

// The workspace layout, until the full layout lands: the detail column with the pane of the
// selected conversation, the empty placeholder, the side panel over the pane, and the preferences
// in place of the column.
Item {
    id: layout

    required property DesktopWorkspaceModel model

    PreferencesView {
        anchors.fill: parent
        anchors.margins: 28
        visible: layout.model.showsPreferences
        model: layout.model.preferences
    }

    Item {
        objectName: "detailColumn"
        anchors.fill: parent
        visible: layout.model.showsDetailColumn

        // The pane stays under an open panel, invisible and out of reach, so it keeps its state.
        Item {
            objectName: "pane"
            anchors.fill: parent
            anchors.margins: 16
            visible: layout.model.showsPane
            opacity: layout.model.paneCovered ? 0 : 1
            enabled: !layout.model.paneCovered

            ConversationView {
                visible: layout.model.showsConversation
                model: layout.model.conversation
            }
            GroupConversationView {
                visible: layout.model.showsGroupConversation
            }
            Label {
                anchors.centerIn: parent
                visible: layout.model.showsUnavailableConversation
                text: layout.model.unavailableTitle
            }
        }

        Column {
            objectName: "emptyWorkspace"
            visible: layout.model.showsPlaceholder
            anchors.centerIn: parent
            spacing: 8
            Label {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "ZelvoChat"
                font.pixelSize: 34
                font.bold: true
            }
            Label {
                anchors.horizontalCenter: parent.horizontalCenter
                text: layout.model.emptyConversationQuote
                textFormat: Text.PlainText
            }
        }

        Rectangle {
            objectName: "sidePanel"
            anchors.fill: parent
            visible: layout.model.showsSidePanel
            color: palette.window

            Column {
                anchors.fill: parent
                anchors.margins: 16
                spacing: 8
                Button {
                    text: layout.model.panelBackTitle
                    onClicked: layout.model.panelBack()
                }
                Label {
                    visible: layout.model.showsDirectSettings
                    text: layout.model.directSettingsName
                    textFormat: Text.PlainText
                    font.bold: true
                }
            }
        }
    }
}
