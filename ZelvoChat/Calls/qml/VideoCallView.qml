import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// The call shell: the answer panel (the other side, the status line, the last error, the answer
// and end buttons) until the media room exists, then the room: its stage, strip, header and
// controls.
Pane {
    id: shell

    required property VideoCallViewModel model
    // The answer panel only, never the room: the « Appel » window outside the classic mode, which
    // hands the call to the workspace once its room exists.
    property bool invitationOnly: false
    // The devices the room's controls offer on a right click; none: no menu.
    property CallDevicePreferences devices: null
    readonly property bool roomShown: shell.model.showsRoom && !shell.invitationOnly
    // This shell's own host of the shared notes, preferred over the workspace's: while the room
    // shows here. Each shell is a host of its own, the hidden one too, which stands aside.
    readonly property CallNotesHostModel notesHost: CallNotesHostModel {
        notes: shell.model.notes
        priority: 1
        enabled: shell.visible && shell.roomShown
    }

    objectName: "videoCallView"
    padding: Theme.spacingSection
    implicitWidth: Math.max(460, column.implicitWidth + 40)

    background: Rectangle {
        radius: Theme.radiusLarge
        color: shell.palette.window
        border.color: Theme.alpha(Theme.neutral, 0.4)
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        spacing: Theme.spacingWide

        // At the top, over the answer panel as over the room: held calls, proposals, requests.
        WaitingCallBar {
            visible: shell.model.waitingBar.shown
            Layout.fillWidth: true
            model: shell.model.waitingBar
        }
        NotesSaveApprovalView { Layout.fillWidth: true; notes: shell.model.notes }
        Label {
            objectName: "callTitle"
            visible: !shell.roomShown
            Layout.alignment: Qt.AlignHCenter
            text: shell.model.title
            textFormat: Text.PlainText
            font.pixelSize: Theme.fontHeadline
            font.weight: Font.DemiBold
        }
        Label {
            visible: shell.model.showsOtherDeviceNotice && !shell.roomShown
            Layout.alignment: Qt.AlignHCenter
            text: shell.model.otherDeviceNotice
            textFormat: Text.PlainText
            opacity: 0.7
        }
        Label {
            objectName: "callStatus"
            visible: !shell.roomShown
            Layout.alignment: Qt.AlignHCenter
            text: shell.model.statusText
            textFormat: Text.PlainText
            font.pixelSize: shell.model.showsPreview ? Theme.fontLarge : Theme.fontBody
            opacity: 0.7
        }
        // Made only while a preview is wanted: its picture starts the media layer's device
        // watching, which a window without a call has no use for.
        Loader {
            // In the shell that shows: one camera preview, never a second in a hidden one.
            active: shell.visible && shell.model.showsPreview && !shell.roomShown
            visible: active
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 400
            Layout.preferredHeight: 225
            sourceComponent: CallCameraPreview {
                model: shell.model.preview // qmllint disable unqualified
                backdrop: shell.palette.window // qmllint disable unqualified
            }
        }
        Label {
            objectName: "callError"
            visible: shell.model.showsError
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: 420
            text: shell.model.errorText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            opacity: 0.7
        }
        RowLayout {
            visible: !shell.roomShown
            Layout.alignment: Qt.AlignHCenter
            spacing: Theme.spacingMedium

            Button {
                objectName: "firstAnswerButton"
                visible: shell.model.showsAnswerButtons
                enabled: shell.model.answersEnabled
                highlighted: true
                text: shell.model.firstAnswerTitle
                Accessible.name: text
                onClicked: shell.model.answer(shell.model.firstAnswerCamera)
            }
            Button {
                objectName: "secondAnswerButton"
                visible: shell.model.showsAnswerButtons
                enabled: shell.model.answersEnabled
                text: shell.model.secondAnswerTitle
                Accessible.name: text
                onClicked: shell.model.answer(!shell.model.firstAnswerCamera)
            }
            Button {
                objectName: "endCallButton"
                text: shell.model.endButtonTitle
                palette.button: Theme.danger
                palette.buttonText: Theme.onFill
                Accessible.name: text
                onClicked: shell.model.end()
            }
        }
        // The room: made only while it shows, its pictures start the media layer's device watching.
        Loader {
            id: roomLoader
            // Never narrower than the room's controls.
            readonly property real controlsWidth: item ? (item as CallRoomView).controlsWidth : 0
            active: shell.roomShown
            visible: active
            Layout.alignment: Qt.AlignHCenter
            // The room's widest and tallest within the window, which holds it whole (its controls
            // wrap in a narrower one); none is known before the shell is in a window.
            readonly property real windowRoom: shell.Window.width > 0 ? shell.Window.width - 80 : Infinity
            // Without a picture the room is its header and controls; with one, a stage; focused, the
            // whole window.
            Layout.preferredWidth: shell.model.room.scene.focused ? roomLoader.windowRoom
                                   : Math.min(Math.max(shell.model.room.scene.hasStage ? 880 : 440,
                                                       roomLoader.controlsWidth + 40),
                                              roomLoader.windowRoom)
            readonly property real windowHeight: shell.Window.height > 0 ? shell.Window.height - 220 : Infinity
            Layout.preferredHeight: shell.model.room.scene.focused ? roomLoader.windowHeight
                                    : Math.min(shell.model.room.scene.hasStage ? 500 : 120, roomLoader.windowHeight)
            sourceComponent: CallRoomView {
                room: shell.model.room // qmllint disable unqualified
                call: shell.model // qmllint disable unqualified
                devices: shell.devices // qmllint disable unqualified
                notesHost: shell.notesHost // qmllint disable unqualified
            }
        }
        WaitingCallChoices {
            visible: shell.roomShown && shell.model.waitingChoices.shown
            Layout.alignment: Qt.AlignHCenter
            model: shell.model.waitingChoices
        }
        Label {
            objectName: "microphoneIssue"
            visible: shell.roomShown && shell.model.ownMedia.microphoneIssue.length > 0
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: 420
            text: shell.model.ownMedia.microphoneIssue
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            opacity: 0.7
        }
        Button {
            objectName: "restartMicrophoneButton"
            visible: shell.model.showsRoom && shell.model.microphoneRestart.shown
            enabled: !shell.model.microphoneRestart.restarting
            Layout.alignment: Qt.AlignHCenter
            text: shell.model.microphoneRestart.title
            icon.source: "qrc:/zelvochat/icons/arrow-clockwise.svg"
            Accessible.name: text
            onClicked: shell.model.microphoneRestart.restart()
        }
        Label {
            objectName: "cameraIssue"
            visible: shell.roomShown && shell.model.ownMedia.cameraIssue.length > 0
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: 420
            text: shell.model.ownMedia.cameraIssue
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            opacity: 0.7
        }
    }
    // The notes float over the whole window of the shell, not over the shell alone: over the
    // workspace the shell is a card, often no higher than its controls, which a panel of its size
    // would cover, leaving the notes two lines. Above the window's content, below its sheets.
    // Their button stands among the room's controls.
    CallNotesHost {
        objectName: "callShellNotes"
        parent: shell.Window.contentItem
        anchors.fill: parent
        z: 100
        visible: shell.visible
        model: shell.notesHost
        offersToggle: false
    }
    // In the shell on screen only: the hidden one of the workspace asks nothing.
    CallNotesRetentionSheet {
        model: shell.model.notesEnd
        here: shell.visible
    }
    Shortcut {
        sequence: "Esc"
        enabled: shell.visible && !shell.roomShown
        onActivated: shell.model.end()
    }
}
