import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// The invitation to a group call ringing on this device: the group, the kind of call, the own
// camera for a video call (or why it does not show), and the answers.
Pane {
    id: invitation

    required property GroupCallInvitationModel model

    objectName: "groupCallInvitation"
    Accessible.name: invitation.model.windowTitle
    padding: 28
    implicitWidth: 560
    implicitHeight: 340

    background: Rectangle {
        radius: Theme.radiusLarge
        color: invitation.palette.window
        border.color: Theme.alpha(Theme.neutral, 0.4)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 18

        Item {
            visible: !invitation.model.video
            Layout.fillHeight: true
        }
        Label {
            objectName: "groupCallHeading"
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: 500
            text: invitation.model.heading
            textFormat: Text.PlainText
            font.pixelSize: 26
            font.weight: Font.DemiBold
            maximumLineCount: 2
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignHCenter
        }
        Label {
            objectName: "groupCallKind"
            Layout.alignment: Qt.AlignHCenter
            text: invitation.model.kindText
            textFormat: Text.PlainText
            font.pixelSize: Theme.fontSubtitle
            opacity: 0.7
        }
        // Made only while the ring previews the camera, as in the answer panel: its picture goes
        // to one view at a time.
        Loader {
            objectName: "groupCallPreview"
            active: invitation.model.previewShown
            visible: active
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 100
            sourceComponent: CallCameraPreview {
                model: invitation.model.preview // qmllint disable unqualified
                backdrop: invitation.palette.window // qmllint disable unqualified
            }
        }
        Item {
            visible: !invitation.model.video
            Layout.fillHeight: true
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: Theme.spacingMedium

            Button {
                objectName: "ignoreGroupCallButton"
                text: invitation.model.ignoreTitle
                Accessible.name: text
                onClicked: invitation.model.ignore()
            }
            Button {
                objectName: "joinGroupCallButton"
                enabled: invitation.model.joinEnabled
                highlighted: !invitation.model.video
                text: invitation.model.joinTitle
                Accessible.name: text
                onClicked: invitation.model.join(false)
            }
            Button {
                objectName: "joinGroupCallWithCameraButton"
                visible: invitation.model.video
                enabled: invitation.model.joinEnabled
                highlighted: true
                text: invitation.model.joinWithCameraTitle
                Accessible.name: text
                onClicked: invitation.model.join(true)
            }
        }
    }
    Shortcut {
        sequence: "Esc"
        enabled: invitation.visible
        onActivated: invitation.model.ignore()
    }
}
