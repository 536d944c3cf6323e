import QtQuick
import QtQuick.Controls
import ZelvoChat

// The screen of a group: its header (title, call line, wizz and call buttons) floating over the
// top of the full-height transcript, each received message under its author's name in the
// author's colour, and the composer under it; the alert « Groupe » and the confirmation of a deletion for the whole group.
// Every text from a member is plain text.
Item {
    id: view

    property GroupConversationViewModel model: null
    // The composer's bounds in the window, for the in-app notice to rest on; empty while none
    // shows. The window's size is read so the bounds follow the layout as it changes.
    readonly property Item shownComposer: composer.item ? composer.shownComposer : null
    readonly property rect composerBounds: shownComposer && view.visible && view.Window.width > 0
                                           && view.Window.height > 0 && shownComposer.height > 0
                                           ? shownComposer.mapToItem(null, 0, 0, shownComposer.width,
                                                                     shownComposer.height)
                                           : Qt.rect(0, 0, 0, 0)
    // A group not accepted yet shows its notice in place of the whole conversation.
    readonly property bool conversation: model !== null && model.accepted

    Loader {
        objectName: "groupNotice"
        anchors.centerIn: parent
        active: view.model !== null && !view.model.accepted
        sourceComponent: GroupInvitationNotice {
            invitation: view.model.invitation // qmllint disable unqualified
        }
    }

    // The bar over the transcript: the group's title and its call line, the wizz and the call
    // buttons, whose tooltip says why they cannot be used.
    Rectangle {
        id: header
        objectName: "groupHeader"
        visible: view.conversation
        // Over the rows that pass under it.
        z: 1
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        // 10 + 36 + 10 at the default text size.
        height: view.model ? view.model.host.topInset : 56
        // Opaque: nothing blurs the rows that pass under it.
        color: palette.window
        DesktopConversationSecurityLevel.collects: true

        // The level its actions publish (the lowest among the members' keys and the participants'
        // software) along the bottom edge; the divider alone without one.
        ConversationSecurityBevel {
            visible: header.DesktopConversationSecurityLevel.merged > 0
            anchors.fill: parent
            level: header.DesktopConversationSecurityLevel.merged
        }

        GroupAvatar {
            id: avatar
            objectName: "groupHeaderAvatar"
            anchors.left: parent.left
            anchors.leftMargin: 18
            anchors.verticalCenter: parent.verticalCenter
            Binding on picture {
                when: view.model !== null
                value: view.model ? view.model.header.avatar : undefined
            }
            // « Sécurité de la conversation · <level> », its accessible value and its tooltip.
            readonly property string tip: view.model ? view.model.header.security.tip : ""
            Accessible.description: tip
            HoverHandler {
                id: avatarHover
            }
            ToolTip.visible: avatarHover.hovered && tip !== ""
            ToolTip.text: tip
            // A call of the group in progress marks the picture.
            Rectangle {
                objectName: "groupCallBadge"
                visible: view.model ? view.model.header.callButtons.joining : false
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.rightMargin: -2
                anchors.bottomMargin: -2
                width: 10
                height: 10
                radius: 5
                color: Theme.online
                border.color: palette.window
                border.width: 1.5
            }
        }
        Column {
            anchors.left: avatar.right
            anchors.right: actions.left
            anchors.leftMargin: 11
            anchors.rightMargin: 11
            anchors.verticalCenter: parent.verticalCenter
            Label {
                id: title
                objectName: "groupTitle"
                width: parent.width
                text: view.model ? view.model.title : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.bold: true
                font.pixelSize: Theme.fontLarge
            }
            Label {
                objectName: "groupCallDetail"
                visible: text !== ""
                width: parent.width
                text: view.model ? view.model.header.callDetail : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.fontCaption
                opacity: 0.7
            }
        }
        // The actions exist only for a group on show: a window without one has no second wizz.
        Loader {
            id: actions
            anchors.right: parent.right
            anchors.rightMargin: 18
            anchors.verticalCenter: parent.verticalCenter
            active: view.model !== null
            sourceComponent: Row {
                id: actionRow
                // Qt 6.4's linter reads the view's id as unknown inside the component; it resolves at run time.
                readonly property GroupConversationViewModel screen: view.model // qmllint disable unqualified
                spacing: 3
                DesktopConversationSecurityLevel.level: actionRow.screen.header.security.level
                ProblemReportButton {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: actionRow.screen.header.offersProblemReport
                    onClicked: actionRow.screen.header.reportProblem()
                }
                WizzButton {
                    anchors.verticalCenter: parent.verticalCenter
                    model: actionRow.screen.header.wizz
                }
                // The camera, then the phone; both join the group's call while it runs.
                ConversationCallButtons {
                    anchors.verticalCenter: parent.verticalCenter
                    buttons: actionRow.screen.header.callButtons
                    videoButtonName: "groupVideoCall"
                    audioButtonName: "groupAudioCall"
                    onCall: camera => actionRow.screen.header.startCall(camera)
                }
                // Last of the row: the security menu, whose entry names the group's level.
                ConversationSecurityMenu {
                    objectName: "groupSecurityMenu"
                    visible: actionRow.screen.header.showsSecurityMenu
                    anchors.verticalCenter: parent.verticalCenter
                    security: actionRow.screen.header.security
                }
            }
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

    // The end followed through wheel, keys and scroll bar, the reader's row kept as an earlier page
    // comes in, a quote's row brought into view, and the rows on screen read.
    TranscriptList {
        id: transcript
        objectName: "groupTranscript"
        visible: view.conversation
        anchors.top: parent.top
        anchors.bottom: composer.top
        anchors.bottomMargin: Theme.spacingCompact
        anchors.left: parent.left
        anchors.right: parent.right
        clip: true
        topMargin: header.height + 16
        source: view.model
        topInset: header.height
        endMarkerHeight: view.model ? view.model.endMarkerHeight : 5
        model: view.model ? view.model.rows : null
        delegate: TranscriptRow {
            reactionStore: view.model ? view.model.reactions : null // qmllint disable unqualified
            bubbleStore: view.model ? view.model.bubbles : null // qmllint disable unqualified
            stickerStore: view.model ? view.model.stickers : null // qmllint disable unqualified
            attachmentStore: view.model ? view.model.attachments : null // qmllint disable unqualified
            appearance: view.model ? view.model.appearance : null // qmllint disable unqualified
            onQuoteClicked: row => { if (view.model) view.model.openQuote(row) }
            onReplyClicked: row => { if (view.model) view.model.rowMenu.replyToRow(row) }
            onMenuClicked: row => rowMenu.show(row)
            onHistoryClicked: row => { if (view.model) view.model.rowMenu.openRowDetail(row, 0) }
        }
    }

    // No row: the placeholder, under the header's inset.
    Column {
        anchors.centerIn: transcript
        anchors.verticalCenterOffset: header.height / 2
        visible: view.conversation
        spacing: Theme.spacing
        Image {
            objectName: "groupPlaceholderSymbol"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: status !== Image.Null
            source: view.model ? view.model.groupThread.placeholderIcon : ""
            sourceSize.width: 36
            sourceSize.height: 36
            opacity: 0.5
        }
        Label {
            objectName: "groupPlaceholder"
            anchors.horizontalCenter: parent.horizontalCenter
            text: view.model ? view.model.groupThread.placeholder : ""
            textFormat: Text.PlainText
            opacity: 0.7
        }
    }

    // Under the transcript: the links to the group's private meeting notes, who types, and the
    // composer bar, made once the screen has its model.
    Loader {
        id: composer
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottomMargin: 7
        active: view.conversation
        property Item shownComposer: null
        sourceComponent: Column {
            id: area
            // Qt 6.4's linter reads the view's id as unknown inside the component; it resolves at run time.
            readonly property GroupConversationViewModel screen: view.model // qmllint disable unqualified
            // The bar, or the editor in its place, whose top the in-app notice rests on.
            Binding {
                target: composer // qmllint disable unqualified
                property: "shownComposer"
                value: area.screen.composerArea.editor.active ? inlineEditor : bar
            }
            PrivateMeetingNotesLinks {
                objectName: "groupMeetingNotes"
                model: area.screen.composerArea.meetingNotes
            }
            ConversationTypingLine {
                objectName: "groupTyping"
                width: area.width
                typing: area.screen.composerArea.typing
            }
            ChatComposerBar {
                id: bar
                objectName: "groupComposer"
                visible: !area.screen.composerArea.editor.active
                x: 12
                width: area.width - 24
                bar: area.screen.composerArea.composer
                drawer: area.screen.composerArea.drawer
                recorder: area.screen.composerArea.recorder
                onSendVoice: area.screen.composerArea.sendVoiceRecording()
                stickerPlaceable: area.screen.composerArea.stickerDraftPlaceable
                choosingStickerTarget: area.screen.composerArea.choosingStickerTarget
                showsStickerAppearance: area.screen.composerArea.showsStickerAppearance
                acceptsSticker: area.screen.composerArea.acceptsComposerSticker
                onChooseStickerTarget: choosing => area.screen.composerArea.choosingStickerTarget = choosing
                onStickerDropped: (stickerId, startedHere) => area.screen.composerArea.takeStickerDraft(stickerId, startedHere)
                onEditStickerAppearance: stickerAppearance.show(area.screen.composerArea.editStickerDraft()) // qmllint disable unqualified
            }
            InlineMessageComposer {
                id: inlineEditor
                objectName: "groupInlineEditor"
                visible: area.screen.composerArea.editor.active
                x: 12
                width: area.width - 24
                editor: area.screen.composerArea.editor
            }
        }
    }

    // A row's menu: answer it, and for this account's own messages, delete them for the group.
    Menu {
        id: rowMenu
        objectName: "groupRowMenu"
        property int row: -1
        property bool deletable: false
        property bool editable: false
        property bool edited: false
        property bool transcript: false
        property bool sticker: false
        function show(row) {
            rowMenu.row = row
            rowMenu.deletable = view.model ? view.model.rowMenu.rowDeletable(row) : false
            rowMenu.editable = view.model ? view.model.rowMenu.rowEditable(row) : false
            rowMenu.edited = view.model ? view.model.rowMenu.rowEdited(row) : false
            rowMenu.transcript = view.model ? view.model.rowMenu.rowTranscriptCorrectable(row) : false
            rowMenu.sticker = view.model ? view.model.composerArea.rowOffersStickerDraft(row) : false
            rowMenu.popup()
        }
        MenuItem {
            objectName: "groupRowReply"
            text: "Répondre"
            onTriggered: if (view.model) view.model.rowMenu.replyToRow(rowMenu.row)
        }
        MenuItem {
            objectName: "groupRowEdit"
            text: "Modifier le message…"
            visible: rowMenu.editable
            height: visible ? implicitHeight : 0
            onTriggered: if (view.model) view.model.rowMenu.editRow(rowMenu.row)
        }
        MenuItem {
            objectName: "groupRowTranscript"
            text: "Modifier la transcription…"
            visible: rowMenu.transcript
            height: visible ? implicitHeight : 0
            onTriggered: if (view.model) view.model.rowMenu.correctRowTranscript(rowMenu.row)
        }
        MenuItem {
            objectName: "groupRowSticker"
            text: "Poser l’autocollant ici…"
            visible: rowMenu.sticker
            height: visible ? implicitHeight : 0
            onTriggered: if (view.model) view.model.composerArea.placeStickerDraftOnRow(rowMenu.row)
        }
        MenuItem {
            objectName: "groupRowForward"
            text: "Transférer"
            onTriggered: if (view.model) view.model.rowMenu.forwardRow(rowMenu.row)
        }
        MenuItem {
            objectName: "groupRowDetails"
            text: "Voir les modifications"
            visible: rowMenu.edited
            height: visible ? implicitHeight : 0
            onTriggered: if (view.model) view.model.rowMenu.openRowDetail(rowMenu.row, 0)
        }
        MenuItem {
            objectName: "groupRowLifetime"
            text: view.model ? view.model.lifetimeChooser.title : ""
            visible: rowMenu.deletable
            height: visible ? implicitHeight : 0
            onTriggered: if (view.model) view.model.rowMenu.changeRowLifetime(rowMenu.row)
        }
        MenuItem {
            objectName: "groupRowDelete"
            text: view.model ? view.model.rowMenu.deletionAction : ""
            visible: rowMenu.deletable
            height: visible ? implicitHeight : 0
            onTriggered: if (view.model) view.model.rowMenu.askRowDeletion(rowMenu.row)
        }
    }

    // The composer sticker's size and turn, set on no message.
    StickerEditorSheetLoader {
        id: stickerAppearance
    }
    // Several files dropped at once: the sheet that reviews them, one for each drop.
    Loader {
        objectName: "groupSendSheetLoader"
        active: view.model !== null && view.model.composerArea.sendSheet !== null
        // Bound rather than handed over once: the view follows whichever sheet the screen holds.
        sourceComponent: AttachmentSendSheet {
            sheet: view.model.composerArea.sendSheet // qmllint disable unqualified
        }
    }
    // « Modifier la durée… » of a row of this account's.
    Loader {
        anchors.fill: parent
        active: view.model !== null
        sourceComponent: MessageLifetimeDialog {
            chooser: view.model.lifetimeChooser // qmllint disable unqualified
        }
    }
    // A message's details and its forward, each while the screen holds one.
    Loader {
        active: view.model !== null && view.model.sheets.showsDetail
        sourceComponent: MessageDetailDialog {
            sheet: view.model.sheets.detail // qmllint disable unqualified
        }
    }
    Loader {
        active: view.model !== null && view.model.sheets.showsForward
        sourceComponent: ForwardMessageDialog {
            sheet: view.model.sheets.forward // qmllint disable unqualified
        }
    }

    Dialog {
        objectName: "groupAlert"
        anchors.centerIn: parent
        width: Math.min(parent.width - 24, 400)
        modal: true
        visible: view.model ? view.model.showsError : false
        title: view.model ? view.model.errorTitle : ""
        standardButtons: Dialog.Ok
        // « OK », Escape or a click outside: the error is acknowledged either way.
        onClosed: if (view.model) view.model.acknowledgeError()

        Label {
            text: view.model ? view.model.error : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            width: parent.width
        }
    }

    Dialog {
        objectName: "groupDeletion"
        anchors.centerIn: parent
        width: Math.min(parent.width - 24, 400)
        modal: true
        visible: view.model ? view.model.rowMenu.showsDeletion : false
        title: view.model ? view.model.rowMenu.deletionTitle : ""
        onClosed: if (view.model) view.model.rowMenu.cancelDeletion()

        footer: DialogButtonBox {
            Button {
                objectName: "confirmGroupDeletion"
                text: view.model ? view.model.rowMenu.deletionAction : ""
                palette.buttonText: Theme.error
                onClicked: if (view.model) view.model.rowMenu.confirmDeletion()
            }
        }
    }
}
