import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import ZelvoChat

// The composer bar: the next message's lifetime row, the mention suggestions, then the reply strip
// over the field and its trailing controls (the scheduled sends' clock and the send button, whose
// right click opens the send options).
ColumnLayout {
    id: composerBar

    required property ChatComposerBarModel bar
    // The composer's voice recorder; none where the composer records nothing.
    property VoiceRecorder recorder: null
    // The emoji and sticker drawer; none where the composer offers none.
    property ComposerMediaDrawer drawer: null
    readonly property alias field: field
    // The composer's sticker draft: whether it may be stuck onto a message now, whether the
    // bubbles wait for that click, whether its size and turn may be set, and whether a sticker of
    // the drawer dropped here becomes the draft.
    property bool stickerPlaceable: false
    property bool choosingStickerTarget: false
    property bool showsStickerAppearance: false
    property bool acceptsSticker: false
    // The recording goes out: released after a slide up, or the panel's send button.
    signal sendVoice
    signal chooseStickerTarget(bool choosing)
    signal editStickerAppearance
    // Answers whether the sticker became the draft.
    signal stickerDropped(string stickerId, bool startedHere)

    spacing: Theme.spacingCompact

    ToolButton {
        objectName: "lifetimeRow"
        visible: composerBar.bar.lifetimeRow.shown
        enabled: composerBar.bar.lifetimeRow.enabled
        text: composerBar.bar.lifetimeRow.text
        icon.source: "qrc:/zelvochat/icons/xmark-circle.svg"
        icon.width: 13
        icon.height: 13
        font.pixelSize: Theme.fontSmall
        ToolTip.visible: hovered
        ToolTip.text: "Rétablir la durée de la conversation"
        onClicked: composerBar.bar.clearLifetime()
    }

    Pane {
        objectName: "mentionSuggestions"
        visible: composerBar.bar.suggestions.length > 0
        padding: 0
        background: Rectangle {
            radius: Theme.radius
            color: palette.window
            border.color: palette.mid
        }
        ColumnLayout {
            spacing: 1
            Repeater {
                model: composerBar.bar.suggestions
                ItemDelegate {
                    id: suggestion
                    required property int index
                    required property var modelData
                    objectName: "mentionSuggestion"
                    // The field keeps the focus, and with it the caret the suggestions follow.
                    focusPolicy: Qt.NoFocus
                    Layout.fillWidth: true
                    leftPadding: Theme.spacingMedium
                    rightPadding: Theme.spacingMedium
                    topPadding: 7
                    bottomPadding: 7
                    contentItem: RowLayout {
                        spacing: Theme.spacing
                        Image {
                            source: "qrc:/zelvochat/icons/at.svg"
                            sourceSize.width: 14
                            sourceSize.height: 14
                        }
                        Label {
                            text: suggestion.modelData.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                        }
                        Label {
                            visible: text.length > 0
                            text: suggestion.modelData.handle
                            textFormat: Text.PlainText
                            opacity: 0.6
                        }
                    }
                    // Qt 6.4's linter reads the bar's id as unknown inside the delegate; it resolves at run time.
                    onClicked: composerBar.bar.pickMention(index) // qmllint disable unqualified
                }
            }
        }
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: row.implicitHeight + 10
        radius: 16
        color: palette.base
        // Without a lifetime, the separator; with one, its stroke (drawn plain).
        border.color: composerBar.bar.look.backgroundBordered ? palette.mid
                                                         : Theme.alpha(palette.text, 0.42)
        border.width: composerBar.bar.look.backgroundBordered || composerBar.bar.look.showsLifetimeStroke ? 1 : 0

        Rectangle {
            anchors.fill: parent
            anchors.margins: 1
            radius: 15
            color: Theme.alpha(Theme.send, composerBar.bar.look.backgroundTint * 0.25)
        }

        ColumnLayout {
            id: row
            anchors.fill: parent
            anchors.leftMargin: 7
            anchors.rightMargin: 7
            anchors.topMargin: 5
            anchors.bottomMargin: 5
            spacing: Theme.spacingSmall

            VoiceRecordingPanel {
                visible: composerBar.recorder !== null && composerBar.recorder.active
                Layout.fillWidth: true
                recorder: composerBar.recorder
                onFinish: composerBar.sendVoice()
            }
            RowLayout {
                objectName: "draftAttachmentRow"
                visible: composerBar.bar.attachment.shown
                Layout.fillWidth: true
                spacing: Theme.spacingCompact
                Image {
                    objectName: "draftAttachmentThumbnail"
                    visible: status === Image.Ready
                    Layout.maximumWidth: 54
                    Layout.maximumHeight: 42
                    Layout.preferredWidth: visible ? Math.min(54, 42 * implicitWidth / Math.max(1, implicitHeight)) : 0
                    Layout.preferredHeight: visible ? Math.min(42, 54 * implicitHeight / Math.max(1, implicitWidth)) : 0
                    source: composerBar.bar.attachment.image
                    sourceSize.width: composerBar.bar.attachment.pixels
                    sourceSize.height: composerBar.bar.attachment.pixels
                    fillMode: Image.PreserveAspectFit
                    asynchronous: true
                    Accessible.ignored: true
                }
                Image {
                    source: composerBar.bar.attachment.icon
                    sourceSize.width: 14
                    sourceSize.height: 14
                }
                Label {
                    objectName: "draftAttachmentName"
                    Layout.fillWidth: true
                    text: composerBar.bar.attachment.name
                    textFormat: Text.PlainText
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                    font.pixelSize: Theme.fontSmall
                }
                Label {
                    objectName: "draftAttachmentSize"
                    text: composerBar.bar.attachment.size
                    font.pixelSize: Theme.fontSmall
                    opacity: 0.6
                }
                ToolButton {
                    objectName: "stickerDraftAppearance"
                    visible: composerBar.showsStickerAppearance
                    icon.source: "qrc:/zelvochat/icons/sliders.svg"
                    icon.width: 12
                    icon.height: 12
                    display: AbstractButton.IconOnly
                    text: "Taille et rotation de l’autocollant"
                    Accessible.name: text
                    Accessible.description: "Pour coller l’autocollant sur un message"
                    ToolTip.visible: hovered
                    ToolTip.text: text
                    onClicked: composerBar.editStickerAppearance()
                }
                ToolButton {
                    objectName: "chooseStickerTarget"
                    visible: composerBar.stickerPlaceable
                    checkable: true
                    checked: composerBar.choosingStickerTarget
                    text: composerBar.choosingStickerTarget ? "Clique sur un message" : "Coller sur un message"
                    font.pixelSize: Theme.fontSmall
                    Accessible.name: text
                    onClicked: composerBar.chooseStickerTarget(!composerBar.choosingStickerTarget)
                }
                ToolButton {
                    objectName: "removeDraftAttachment"
                    enabled: composerBar.bar.attachment.removable
                    icon.source: "qrc:/zelvochat/icons/xmark.svg"
                    icon.width: 12
                    icon.height: 12
                    display: AbstractButton.IconOnly
                    text: "Retirer la pièce jointe"
                    Accessible.name: text
                    ToolTip.visible: hovered
                    ToolTip.text: text
                    onClicked: composerBar.bar.removeAttachment()
                }
            }
            ComposerReplyStrip {
                visible: composerBar.bar.reply.shown
                Layout.fillWidth: true
                bar: composerBar.bar
            }
            RowLayout {
                spacing: Theme.spacingCompact
                Layout.fillWidth: true

                ToolButton {
                    objectName: "attachButton"
                    visible: composerBar.bar.attachment.showsAttach
                    enabled: composerBar.bar.attachment.attachEnabled
                    Layout.alignment: Qt.AlignBottom
                    icon.source: "qrc:/zelvochat/icons/paperclip.svg"
                    icon.width: 16
                    icon.height: 16
                    display: AbstractButton.IconOnly
                    text: composerBar.bar.attachment.attachTitle
                    Accessible.name: text
                    ToolTip.visible: hovered
                    ToolTip.text: text
                    onClicked: composerBar.bar.chooseFiles()

                    Connections {
                        target: composerBar.bar
                        function onFileDialogWanted() { filePicker.open() }
                    }

                    FileDialog {
                        id: filePicker
                        objectName: "composerFilePicker"
                        fileMode: FileDialog.OpenFiles
                        currentFolder: composerBar.bar.attachment.chooserFolder
                        onAccepted: composerBar.bar.attachFiles(filePicker.selectedFiles)
                        onVisibleChanged: composerBar.bar.setChoosingFiles(filePicker.visible)
                    }
                }
                ToolButton {
                    id: emojiButton
                    objectName: "emojiButton"
                    visible: composerBar.drawer !== null
                    enabled: composerBar.bar.editable
                    Layout.alignment: Qt.AlignBottom
                    icon.source: "qrc:/zelvochat/icons/face-smiling.svg"
                    icon.width: 16
                    icon.height: 16
                    display: AbstractButton.IconOnly
                    text: "Émojis et autocollants"
                    Accessible.name: text
                    ToolTip.visible: hovered
                    ToolTip.text: text
                    onClicked: composerBar.drawer.toggle()

                    EmojiStickerDrawer {
                        drawer: composerBar.drawer
                        textArea: composerBar.field.area
                        y: -height - 6
                    }
                }
                DesktopMessageField {
                    id: field
                    Layout.fillWidth: true
                    Layout.preferredHeight: implicitHeight
                    Layout.alignment: Qt.AlignBottom
                    bar: composerBar.bar
                }
                ToolButton {
                    id: durationButton
                    objectName: "conversationDuration"
                    visible: composerBar.bar.lifetimeRow.showsDurationButton
                    enabled: composerBar.bar.lifetimeRow.durationEnabled
                    Layout.alignment: Qt.AlignBottom
                    icon.source: "qrc:/zelvochat/icons/timer.svg"
                    text: composerBar.bar.duration.valueName
                    font.pixelSize: Theme.fontSmall
                    ToolTip.visible: hovered
                    ToolTip.text: composerBar.bar.duration.title
                    Accessible.name: composerBar.bar.duration.title
                    Accessible.description: text
                    onClicked: composerBar.bar.duration.toggle()

                    ConversationDurationMenu {
                        button: composerBar.bar.duration
                        y: -height
                    }
                }
                ToolButton {
                    objectName: "scheduledSendsButton"
                    visible: composerBar.bar.scheduledSends.showsButton
                    Layout.alignment: Qt.AlignBottom
                    icon.source: "qrc:/zelvochat/icons/clock.svg"
                    display: AbstractButton.IconOnly
                    text: "Envois programmés"
                    ToolTip.visible: hovered
                    ToolTip.text: text
                    onClicked: composerBar.bar.scheduledSends.openSheet()
                }
                RoundButton {
                    id: microphoneButton
                    objectName: "microphoneButton"
                    visible: composerBar.recorder !== null
                    Layout.alignment: Qt.AlignBottom
                    Layout.preferredWidth: 32
                    Layout.preferredHeight: 32
                    focusPolicy: Qt.TabFocus
                    icon.source: microphone.icon
                    icon.width: 15
                    icon.height: 15
                    icon.color: microphone.accent ? Theme.accent
                                                  : microphone.alert ? Theme.error : palette.buttonText
                    display: AbstractButton.IconOnly
                    text: microphone.accessibleName
                    Accessible.name: microphone.accessibleName
                    Accessible.onPressAction: microphone.toggleHandsFree()
                    ToolTip.visible: hovered && !pressArea.pressed
                    ToolTip.text: microphone.tooltip
                    // Press, hold, slide, Space and Return: the microphone decides what each means.
                    VoiceMicrophone {
                        id: microphone
                        recorder: composerBar.recorder
                        enabled: microphoneButton.enabled
                        canSend: true
                    }
                    Keys.onPressed: event => {
                        if (event.key === Qt.Key_Space)
                            event.accepted = microphone.spaceKeyDown(event.isAutoRepeat);
                        else if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                            event.accepted = microphone.returnKey();
                    }
                    Keys.onReleased: event => {
                        if (event.key === Qt.Key_Space) event.accepted = microphone.spaceKeyUp(event.isAutoRepeat);
                    }
                    onActiveFocusChanged: if (!activeFocus) microphone.focusLost()
                    Component.onDestruction: microphone.disappeared()
                    MouseArea {
                        id: pressArea
                        objectName: "microphonePress"
                        property point start
                        anchors.fill: parent
                        onPressed: mouse => {
                            start = Qt.point(mouse.x, mouse.y);
                            microphone.pointerPressed();
                        }
                        onPositionChanged: mouse => microphone.pointerMoved(mouse.x - start.x, mouse.y - start.y)
                        onReleased: mouse => {
                            if (microphone.pointerReleased(mouse.x - start.x, mouse.y - start.y))
                                composerBar.sendVoice();
                        }
                        onCanceled: microphone.pointerCanceled()
                    }
                    onVisibleChanged: if (!visible) microphone.disappeared()
                }
                RoundButton {
                    id: sendButton
                    objectName: "sendButton"
                    Layout.alignment: Qt.AlignBottom
                    Layout.preferredWidth: 32
                    Layout.preferredHeight: 32
                    enabled: composerBar.bar.sendOptions.sendEnabled
                    icon.source: composerBar.bar.sendOptions.sendIcon
                    icon.width: 15
                    icon.height: 15
                    icon.color: composerBar.bar.sendOptions.sendActive ? Theme.onFill : palette.mid
                    display: AbstractButton.IconOnly
                    text: composerBar.bar.sendOptions.sendAccessibleName
                    Accessible.name: composerBar.bar.sendOptions.sendAccessibleName
                    background: Rectangle {
                        radius: 16
                        color: composerBar.bar.sendOptions.sendActive ? Theme.send
                                                          : Theme.alpha(palette.mid, 0.12)
                    }
                    ToolTip.visible: hovered
                    ToolTip.text: composerBar.bar.sendOptions.sendTooltip
                    onClicked: composerBar.bar.send()
                    // Takes the right button from the button, which would send on it too.
                    MouseArea {
                        anchors.fill: parent
                        acceptedButtons: Qt.RightButton
                        onClicked: if (composerBar.bar.sendOptions.hasSendMenu) sendOptions.open()
                    }
                }
            }
        }

        // A sticker of the drawer dropped on the composer becomes its draft; files pass on to the
        // field underneath. Only a drag of this window's drawer has a source item.
        DropArea {
            id: stickerDrop
            objectName: "composerStickerDrop"
            anchors.fill: parent
            enabled: composerBar.acceptsSticker
            keys: ["application/x-fr.parlume.catalog-sticker"]
            onDropped: drop => {
                const here = drop.source !== null;
                const id = here ? drop.source.stickerId : drop.getDataAsString("application/x-fr.parlume.catalog-sticker");
                composerBar.stickerDropped(id, here);
                drop.accept(Qt.CopyAction);
            }
        }
        Rectangle {
            anchors.fill: parent
            visible: stickerDrop.containsDrag
            radius: 16
            color: "transparent"
            border.width: 2
            border.color: Theme.accent
        }
    }

    ComposerSendOptions {
        id: sendOptions
        bar: composerBar.bar
        y: -height
    }
    ScheduleSendSheet {
        sheet: composerBar.bar.scheduleSheet
    }
    ScheduledSendsSheet {
        sends: composerBar.bar.scheduledSends
    }
}
