import QtQuick
import QtQuick.Controls
import ZelvoChat

// The pane of a direct conversation: the full-height transcript under a header that floats over
// its top, the status lines, and the composer bar whose field sends on Return, or the archived
// notice of a stopped conversation in its place; the « Messages » alert and the confirmation of a
// deletion for everyone.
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
    // The composer's bounds in the window, for the in-app notice to rest on; empty while none
    // shows. The window's size is read so the bounds follow the layout as it changes.
    readonly property Item shownComposer: composer.visible ? composer : inlineEditor.visible ? inlineEditor : null
    readonly property rect composerBounds: shownComposer && view.visible && view.Window.width > 0
                                           && view.Window.height > 0 && shownComposer.height > 0
                                           ? shownComposer.mapToItem(null, 0, 0, shownComposer.width,
                                                                     shownComposer.height)
                                           : Qt.rect(0, 0, 0, 0)

    Item {
        id: transcriptArea
        visible: view.model.open
        anchors.top: parent.top
        anchors.bottom: bottomArea.top
        anchors.bottomMargin: Theme.spacingCompact
        anchors.left: parent.left
        anchors.right: parent.right
        clip: true

        Column {
            id: status
            objectName: "transcriptStatus"
            y: view.content.status.statusShown ? view.headerHeight : 0
            width: parent.width
            Label {
                visible: view.content.status.showsPollingError
                leftPadding: Theme.spacingLarge
                rightPadding: Theme.spacingLarge
                topPadding: Theme.spacingCompact
                bottomPadding: Theme.spacingCompact
                width: parent.width
                wrapMode: Text.Wrap
                text: view.content.status.pollingError
                textFormat: Text.PlainText
                color: Theme.error
                font.pixelSize: Theme.fontSmall
            }
            Label {
                visible: view.content.status.showsUnreadable
                padding: Theme.spacingMedium
                width: parent.width
                text: view.content.status.unreadableText
                textFormat: Text.PlainText
                font.pixelSize: Theme.fontSmall
            }
        }

        TranscriptList {
            id: transcript
            objectName: "transcript"
            anchors.fill: parent
            anchors.topMargin: view.content.status.statusShown ? view.headerHeight + status.height : 0
            topMargin: view.content.status.statusShown ? 0 : view.headerHeight + 20
            bottomMargin: 0
            source: view.content
            topInset: view.content.status.statusShown ? 0 : view.headerHeight
            endMarkerHeight: view.content.endMarkerHeight
            model: view.content.rows
            delegate: TranscriptRow {
                pane: view.content // qmllint disable unqualified
                onQuoteClicked: row => view.content.openQuote(row)
            }
        }

        BusyIndicator {
            anchors.centerIn: parent
            visible: view.content.status.loading
            running: visible
        }
        Label {
            anchors.centerIn: parent
            anchors.verticalCenterOffset: view.content.status.loading ? 40 : 0
            text: view.content.status.placeholder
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
        backShown: view.workspace !== null && view.workspace.columns.compact
        onBack: if (view.workspace) view.workspace.back()
    }

    PrivateMeetingNotesLinks {
        id: meetingNotes
        objectName: "meetingNotesLinks"
        anchors.bottom: inlineEditor.visible ? inlineEditor.top : composer.top
        anchors.left: parent.left
        model: view.model.area.meetingNotes
    }
    ConversationTypingLine {
        objectName: "conversationTyping"
        visible: view.model.area.showsTyping
        anchors.bottom: sendError.visible ? sendError.top : meetingNotes.visible ? meetingNotes.top : inlineEditor.visible ? inlineEditor.top : composer.top
        anchors.left: parent.left
        anchors.right: parent.right
        typing: view.model.area.typing
    }

    // The send's error, on a line of its own above the composer: the transcript ends above it.
    Label {
        id: sendError
        objectName: "sendError"
        visible: view.model.showsError
        anchors.bottom: meetingNotes.visible ? meetingNotes.top : inlineEditor.visible ? inlineEditor.top : composer.top
        anchors.left: parent.left
        anchors.right: parent.right
        leftPadding: Theme.spacingLarge
        rightPadding: Theme.spacingLarge
        wrapMode: Text.Wrap
        text: view.model.error
        textFormat: Text.PlainText
        color: Theme.error
    }
    // The composer's place: the field, or the notice of a stopped conversation.
    Item {
        id: bottomArea
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        height: (view.model.area.showsComposer ? (inlineEditor.visible ? inlineEditor.height : composer.height) + composer.anchors.bottomMargin + (meetingNotes.visible ? meetingNotes.height : 0)
                                          : stoppedNotice.height) + (sendError.visible ? sendError.height : 0)
    }
    Rectangle {
        id: stoppedNotice
        objectName: "stoppedNotice"
        visible: view.model.open && view.model.area.stopped
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        height: noticeRow.implicitHeight + 16
        color: Theme.alpha(view.palette.window, 0.65)
        Row {
            id: noticeRow
            anchors.fill: parent
            anchors.margins: Theme.spacing
            spacing: Theme.spacingCompact
            Image {
                anchors.verticalCenter: parent.verticalCenter
                source: "qrc:/zelvochat/icons/archivebox.svg"
                sourceSize.width: 14
                sourceSize.height: 14
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 20
                wrapMode: Text.Wrap
                text: view.model.area.stoppedText
                font.pixelSize: Theme.fontSmall
            }
        }
    }
    ChatComposerBar {
        id: composer
        objectName: "composerBar"
        visible: view.model.area.showsComposer && !view.model.editor.active
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: Theme.spacingLarge
        anchors.rightMargin: Theme.spacingLarge
        anchors.bottomMargin: 7
        bar: view.model.composer
        recorder: view.model.recorder
        drawer: view.model.drawer
        stickerPlaceable: view.model.stickers.stickerDraftPlaceable
        choosingStickerTarget: view.model.stickers.choosingStickerTarget
        showsStickerAppearance: view.model.stickers.showsStickerAppearance
        acceptsSticker: view.model.stickers.acceptsComposerSticker
        onSendVoice: view.model.sendVoiceRecording()
        onChooseStickerTarget: choosing => view.model.stickers.choosingStickerTarget = choosing
        onStickerDropped: (stickerId, startedHere) => view.model.stickers.takeStickerDraft(stickerId, startedHere)
        onEditStickerAppearance: stickerAppearance.show(view.model.stickers.editStickerDraft())
    }
    StickerEditorSheetLoader {
        id: stickerAppearance
    }
    // An edit of one of this account's messages takes the composer's place while it is open.
    InlineMessageComposer {
        id: inlineEditor
        objectName: "inlineEditor"
        visible: view.model.area.showsComposer && view.model.editor.active
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: Theme.spacingLarge
        anchors.rightMargin: Theme.spacingLarge
        anchors.bottomMargin: 7
        editor: view.model.editor
    }

    Dialog {
        objectName: "messagesAlert"
        anchors.centerIn: parent
        width: Math.min(parent.width - 24, 400)
        modal: true
        visible: view.model.messagesAlert.shown
        title: view.model.messagesAlert.title
        standardButtons: Dialog.Ok
        // « OK », Escape or a click outside: the failure is acknowledged either way.
        onClosed: view.model.messagesAlert.acknowledge()

        Label {
            text: view.model.messagesAlert.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            width: parent.width
        }
    }

    Dialog {
        objectName: "deletionConfirmation"
        anchors.centerIn: parent
        width: Math.min(parent.width - 24, 400)
        modal: true
        visible: view.model.deletion.shown
        title: view.model.deletion.title
        onClosed: view.model.deletion.cancel()

        footer: DialogButtonBox {
            Button {
                objectName: "confirmDeletion"
                text: view.model.deletion.action
                palette.buttonText: Theme.error
                onClicked: view.model.deletion.confirm()
            }
        }
    }

    MessageDeletionDialog {
        confirmation: view.content.deletion
    }
    // Several files dropped at once: the sheet that reviews them, one for each drop.
    Loader {
        objectName: "sendSheetLoader"
        active: view.model.sendSheet.sheet !== null
        // Bound rather than handed over once: the view follows whichever sheet the pane holds.
        sourceComponent: AttachmentSendSheet {
            sheet: view.model.sendSheet.sheet // qmllint disable unqualified
        }
    }
    MessageLifetimeDialog {
        chooser: view.content.lifetimeChooser
    }
    // A message's details and its forward, each while the pane holds one.
    Loader {
        active: view.content.sheets.showsDetail
        sourceComponent: MessageDetailDialog {
            sheet: view.content.sheets.detail // qmllint disable unqualified
        }
    }
    Loader {
        active: view.content.sheets.showsForward
        sourceComponent: ForwardMessageDialog {
            sheet: view.content.sheets.forward // qmllint disable unqualified
        }
    }
}
