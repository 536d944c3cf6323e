import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// One voice message: its transcript made on this device (a click on a word plays from there) or
// the transcription's status, then the player, then the playback's failure if any.
ColumnLayout {
    id: view

    required property VoiceTranscriptViewModel model
    property color textColor: palette.windowText
    property real availableWidth: 270

    objectName: "voiceMessagePlayer"
    spacing: 0
    implicitWidth: Math.max(140, Math.min(availableWidth, 350))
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

    TextEdit {
        id: transcript
        objectName: "voiceTranscript"
        visible: view.model !== null && view.model.hasTranscript
        Layout.fillWidth: true
        Layout.bottomMargin: 4
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        color: view.textColor
        selectionColor: Qt.rgba(0.2, 0.45, 0.95, 0.45)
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

    // The transcription's status: running (with its cancel button), failed (with a retry), or
    // the button that asks for it.
    RowLayout {
        objectName: "voiceTranscriptionStatus"
        visible: view.model !== null && view.model.showsStatus
        spacing: 7
        Layout.fillWidth: true
        Layout.leftMargin: 5
        Layout.rightMargin: 5

        BusyIndicator {
            visible: view.model !== null && view.model.transcribing
            running: visible
            Layout.preferredWidth: 14
            Layout.preferredHeight: 14
        }
        Label {
            objectName: "voiceTranscriptionText"
            visible: view.model !== null && (view.model.transcribing || view.model.failed)
            Layout.fillWidth: true
            text: view.model ? view.model.statusText : ""
            wrapMode: Text.Wrap
            font.pixelSize: 11
            opacity: 0.7
            color: view.textColor
        }
        ToolButton {
            objectName: "voiceTranscriptionCancel"
            visible: view.model !== null && view.model.transcribing
            icon.source: "qrc:/zelvochat/icons/xmark.svg"
            icon.width: 10
            icon.height: 10
            icon.color: view.textColor
            display: AbstractButton.IconOnly
            text: view.model ? view.model.cancelLabel : ""
            Accessible.name: text
            flat: true
            onClicked: view.model.cancelTranscription()
        }
        Button {
            objectName: "voiceTranscribe"
            visible: view.model !== null && !view.model.transcribing
            flat: true
            font.pixelSize: 11
            palette.buttonText: view.textColor
            text: view.model ? view.model.statusButtonText : ""
            onClicked: view.model.startTranscription()
        }
    }

    VoicePlaybackControls {
        playback: view.model ? view.model.playback : null
        tint: view.textColor
        Layout.preferredWidth: 170
        Layout.leftMargin: 5
        Layout.rightMargin: 5
        onToggle: view.model.togglePlayback()
    }

    Label {
        objectName: "voicePlaybackError"
        visible: view.model !== null && view.model.showsPlaybackError
        text: view.model ? view.model.playback.error : ""
        wrapMode: Text.Wrap
        Layout.fillWidth: true
        font.pixelSize: 11
        opacity: 0.7
        color: view.textColor
    }
}
