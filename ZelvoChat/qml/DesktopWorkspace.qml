import QtQuick
import QtQuick.Controls
import ZelvoChat

// The workspace layout, until the full layout lands: the detail column with the pane of the
// selected conversation, the empty placeholder, the side panel over the pane, and the preferences
// in place of the column.
Item {
    id: layout

    // None when the application runs without an account directory: the layout then stays empty.
    required property ConversationList root
    readonly property WorkspaceContent content: root ? root.content : null
    required property bool showsPreferences

    PreferencesView {
        anchors.fill: parent
        anchors.margins: 28
        visible: layout.content !== null && layout.showsPreferences
        content: layout.content
    }

    Item {
        objectName: "detailColumn"
        anchors.fill: parent
        visible: layout.content !== null && !layout.showsPreferences

        // The pane stays under an open panel, invisible and out of reach, so it keeps its state.
        Item {
            id: paneHost
            objectName: "pane"
            anchors.fill: parent
            anchors.margins: 16
            visible: layout.content !== null && layout.content.showsPane
            opacity: layout.content !== null && layout.content.paneCovered ? 0 : 1
            enabled: layout.content !== null && !layout.content.paneCovered

            readonly property var detail: layout.content ? layout.content.selectedDetail : ({})

            ConversationView {
                visible: paneHost.detail.kind === "direct"
                detail: paneHost.detail
            }
            GroupConversationView {
                visible: paneHost.detail.kind === "group"
                detail: paneHost.detail
            }
            Label {
                anchors.centerIn: parent
                visible: paneHost.detail.kind === "unavailable"
                text: paneHost.detail.title !== undefined ? paneHost.detail.title : ""
            }
        }

        Column {
            objectName: "emptyWorkspace"
            visible: layout.content !== null && layout.content.showsPlaceholder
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
                text: layout.root ? layout.root.emptyConversationQuote : ""
                textFormat: Text.PlainText
            }
        }

        Rectangle {
            id: sidePanel
            objectName: "sidePanel"
            anchors.fill: parent
            visible: layout.content !== null && layout.content.showsSecondaryPanel
            color: palette.window

            readonly property var panel: layout.content ? layout.content.currentPanel : ({})

            Column {
                anchors.fill: parent
                anchors.margins: 16
                spacing: 8
                Button {
                    text: sidePanel.panel.kind === "contactProfileGone" ? sidePanel.panel.backTitle : "Retour"
                    onClicked: layout.content.panelBack()
                }
                Label {
                    visible: sidePanel.panel.kind === "directSettings"
                    text: sidePanel.panel.name !== undefined ? sidePanel.panel.name : ""
                    textFormat: Text.PlainText
                    font.bold: true
                }
            }
        }
    }
}
