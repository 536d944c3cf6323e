import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// One voice message: its transcript made on this device (a click on a word plays from there) or
// the transcription's status, and its player; hosted by a message bubble, it takes the bubble's
// colours (the bubble keeps its fill, text line, reactions and timestamp), and with automatic
// transcription off the prominent player sits inside and the status below. Then the playback's
// failure if any.
ColumnLayout {
    id: view

    required property VoiceTranscriptViewModel model
    property color textColor: model && model.layout.inBubble ? model.layout.foreground : palette.windowText
    property real availableWidth: 270

    // The transcription's status: running (with its cancel button), failed (with a retry), or
    // the button that asks for it.
    component StatusRow: RowLayout {
        id: status
        required property VoiceTranscriptViewModel model
        required property color textColor
        spacing: 7
        Layout.fillWidth: true
        Layout.leftMargin: 5
        Layout.rightMargin: 5

        BusyIndicator {
            visible: status.model !== null && status.model.transcribing
            running: visible
            Layout.preferredWidth: 14
            Layout.preferredHeight: 14
        }
        Label {
            objectName: "voiceTranscriptionText"
            visible: status.model !== null && (status.model.transcribing || status.model.failed)
            Layout.fillWidth: true
            text: status.model ? status.model.statusText : ""
            wrapMode: Text.Wrap
            font.pixelSize: Theme.fontCaption
            opacity: 0.7
            color: status.textColor
        }
        ToolButton {
            objectName: "voiceTranscriptionCancel"
            visible: status.model !== null && status.model.transcribing
            icon.source: "qrc:/zelvochat/icons/xmark.svg"
            icon.width: 10
            icon.height: 10
            icon.color: status.textColor
            display: AbstractButton.IconOnly
            text: status.model ? status.model.cancelLabel : ""
            Accessible.name: text
            flat: true
            onClicked: status.model.cancelTranscription()
        }
        Button {
            objectName: "voiceTranscribe"
            visible: status.model !== null && !status.model.transcribing
            flat: true
            font.pixelSize: Theme.fontCaption
            palette.buttonText: status.textColor
            text: status.model ? status.model.statusButtonText : ""
            onClicked: status.model.startTranscription()
        }
    }

    objectName: "voiceMessagePlayer"
    spacing: !model || !model.layout.inBubble || model.automatic ? 0 : Theme.spacingSmall
    // A layout computes its own implicit width from its items: the message's preferred width
    // makes it this frame's.
    readonly property real frameWidth: Math.max(140, Math.min(availableWidth, 350))
    width: implicitWidth

    // The model knows whether the message is on screen: it loads and transcribes only then.
    Binding {
        target: view.model
        property: "visible"
        value: view.visible
        when: view.model !== null
    }
    // A view that goes (its row scrolled away) leaves the screen: the playback and the
    // transcription stop.
    Component.onDestruction: if (view.model) view.model.visible = false

    // The message. In a bubble it lies on the host's fill, inside the host's own margins, so it
    // draws neither again.
    Item {
        Layout.fillWidth: true
        Layout.preferredWidth: view.frameWidth
        implicitHeight: content.implicitHeight

        ColumnLayout {
            id: content
            width: parent.width
            spacing: Theme.spacingCompact

            Label {
                objectName: "voiceCaption"
                visible: view.model !== null && view.model.layout.inBubble && view.model.layout.caption.length > 0
                Layout.fillWidth: true
                text: view.model ? view.model.layout.caption : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: view.textColor
            }
            VoicePlaybackControls {
                visible: view.model !== null && view.model.layout.showsProminentControls
                prominent: true
                playback: view.model ? view.model.playback : null
                tint: view.textColor
                Layout.fillWidth: true
                onToggle: view.model.togglePlayback()
            }
            TextEdit {
                id: transcript
                objectName: "voiceTranscript"
                visible: view.model !== null && view.model.hasTranscript
                Layout.fillWidth: true
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                color: view.textColor
                selectionColor: Theme.selection
                selectedTextColor: view.textColor
                onLinkActivated: link => view.model.playLink(link)
                Component.onCompleted: line.document = transcript.textDocument
                SelectableMessageLine {
                    id: line
                    text: view.model ? view.model.transcriptText : ""
                    activateWebLinks: false
                    timedSegments: view.model ? view.model.transcriptSegments : []
                }
                HoverHandler {
                    cursorShape: transcript.hoveredLink.length > 0 ? Qt.PointingHandCursor : Qt.IBeamCursor
                }
            }
            StatusRow {
                objectName: "voiceTranscriptionStatus"
                visible: view.model !== null && view.model.layout.showsStatusInContent
                model: view.model
                textColor: view.textColor
            }
        }
    }

    VoicePlaybackControls {
        visible: view.model !== null && view.model.layout.showsCompactControls
        playback: view.model ? view.model.playback : null
        tint: view.textColor
        Layout.preferredWidth: 170
        Layout.leftMargin: 5
        Layout.rightMargin: 5
        onToggle: view.model.togglePlayback()
    }
    StatusRow {
        objectName: "voiceTranscriptionStatusBelow"
        visible: view.model !== null && view.model.layout.showsStatusBelow
        model: view.model
        textColor: palette.windowText
    }

    Label {
        objectName: "voicePlaybackError"
        visible: view.model !== null && view.model.showsPlaybackError
        text: view.model ? view.model.playback.error : ""
        wrapMode: Text.Wrap
        Layout.fillWidth: true
        font.pixelSize: Theme.fontCaption
        opacity: 0.7
        color: view.textColor
    }
}
