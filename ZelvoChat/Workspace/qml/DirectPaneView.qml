import QtQuick
import QtQuick.Controls
import ZelvoChat

// The pane of a direct conversation: the full-height transcript under a header that floats over
// its top, the status lines, and the field that sends on Return.
Item {
    id: view

    required property DirectPaneModel model
    // The header's wizz button; none where the pane shows without one.
    property WizzButtonModel wizz: null
    // The detail host's inputs of the header (security, presence); none where the pane shows
    // without them.
    property ConversationViewModel conversation: null
    // The workspace layout, whose one-column mode gives the header its back button.
    property DesktopWorkspaceModel workspace: null
    readonly property TranscriptPaneModel content: model.content
    // The height the header covers at the top of the transcript: 10 + 36 + 10 at the default text
    // size.
    readonly property real headerHeight: header.height

    Item {
        id: transcriptArea
        visible: view.model.open
        anchors.top: parent.top
        anchors.bottom: composer.top
        anchors.bottomMargin: 6
        anchors.left: parent.left
        anchors.right: parent.right
        clip: true

        Column {
            id: status
            objectName: "transcriptStatus"
            y: view.content.statusShown ? view.headerHeight : 0
            width: parent.width
            Label {
                visible: view.content.showsPollingError
                leftPadding: 12
                rightPadding: 12
                topPadding: 6
                bottomPadding: 6
                width: parent.width
                wrapMode: Text.Wrap
                text: view.content.pollingError
                textFormat: Text.PlainText
                color: "#c5221f"
                font.pixelSize: 12
            }
            Label {
                visible: view.content.showsUnreadable
                padding: 10
                width: parent.width
                text: view.content.unreadableText
                textFormat: Text.PlainText
                font.pixelSize: 12
            }
        }

        ListView {
            id: transcript
            objectName: "transcript"
            anchors.fill: parent
            anchors.topMargin: view.content.statusShown ? view.headerHeight + status.height : 0
            topMargin: view.content.statusShown ? 0 : view.headerHeight + 20
            bottomMargin: 0
            model: view.content.rows
            reuseItems: true
            boundsBehavior: Flickable.StopAtBounds
            activeFocusOnTab: true
            delegate: TranscriptRow {
                pane: view.content // qmllint disable unqualified
                onQuoteClicked: row => view.content.openQuote(row)
            }
            footer: Item {
                objectName: "transcriptEnd"
                width: ListView.view ? ListView.view.width : 0
                // Qt 6.4's linter reads the pane's id as unknown inside the list's footer; it resolves
                // at run time.
                height: view.content.endMarkerHeight // qmllint disable unqualified
            }
            ScrollBar.vertical: ScrollBar {
                objectName: "transcriptScrollBar"
                onPressedChanged: if (pressed) viewport.userScrolled()
            }
            TapHandler {
                onTapped: transcript.forceActiveFocus()
            }
        }

        MessageViewport {
            id: viewport
            view: transcript
            pane: view.content
            topInset: view.content.statusShown ? 0 : view.headerHeight
        }

        BusyIndicator {
            anchors.centerIn: parent
            visible: view.content.loading
            running: visible
        }
        Label {
            anchors.centerIn: parent
            anchors.verticalCenterOffset: view.content.loading ? 40 : 0
            text: view.content.placeholder
            opacity: 0.7
        }
    }

    DirectPaneHeader {
        id: header
        visible: view.model.open
        anchors.left: parent.left
        anchors.right: parent.right
        pane: view.model
        conversation: view.conversation
        wizz: view.wizz
        backShown: view.workspace !== null && view.workspace.compact
        onBack: if (view.workspace) view.workspace.back()
    }

    ConversationTypingLine {
        objectName: "conversationTyping"
        visible: view.model.open
        anchors.bottom: composer.top
        anchors.left: parent.left
        anchors.right: parent.right
        typing: view.model.typing
        // The figure leaps with the sidebar's, which moves while a row shows someone typing.
        phase: view.workspace && view.workspace.sidebar ? view.workspace.sidebar.typingPhase : 0.25
    }

    Label {
        visible: view.model.showsError
        anchors.bottom: composer.top
        anchors.left: parent.left
        text: view.model.error
        textFormat: Text.PlainText
        color: "#c5221f"
    }
    TextField {
        id: composer
        objectName: "composer"
        visible: view.model.open
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: retry.visible ? retry.left : parent.right
        placeholderText: "Écris un message"
        // A text the relay could not take stays as it is until it goes out.
        readOnly: view.model.locked
        text: view.model.draft
        onTextEdited: view.model.draft = text
        onAccepted: view.model.send()
    }
    Button {
        id: retry
        objectName: "retrySend"
        visible: view.model.open && view.model.locked
        anchors.bottom: parent.bottom
        anchors.right: parent.right
        text: "Réessayer"
        enabled: !view.model.sending
        onClicked: view.model.send()
    }

    MessageDeletionDialog {
        pane: view.content
    }
    MessageLifetimeDialog {
        pane: view.content
    }
}
