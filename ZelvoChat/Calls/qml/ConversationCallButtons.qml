import QtQuick
import QtQuick.Controls
import ZelvoChat

// The pair of buttons that call from a conversation: the camera, then the phone. The host says
// whether they can be used, whether they join a call already running (a red dot on each), what
// both show as their tooltip and what a choice does.
Row {
    id: pair

    property conversationCallButtons buttons
    // The names the hosts' tests and assistive tools find each button by.
    property string videoButtonName: "videoCallButton"
    property string audioButtonName: "audioCallButton"
    signal call(bool camera)

    spacing: 3

    // A right click offers both choices, the phone first; nothing while the buttons are off.
    TapHandler {
        acceptedButtons: Qt.RightButton
        enabled: pair.buttons.enabled
        onTapped: choices.popup()
    }
    Menu {
        id: choices
        objectName: "callChoices"
        MenuItem {
            text: pair.buttons.audioTitle
            icon.source: "qrc:/zelvochat/icons/phone.svg"
            onTriggered: pair.call(false)
        }
        MenuItem {
            text: pair.buttons.videoTitle
            icon.source: "qrc:/zelvochat/icons/video-fill.svg"
            onTriggered: pair.call(true)
        }
    }

    CallButton {
        objectName: pair.videoButtonName
        calls: pair.buttons
        text: pair.buttons.videoTitle
        icon.source: "qrc:/zelvochat/icons/video-fill.svg"
        icon.width: 18
        icon.height: 18
        onClicked: pair.call(true)
    }
    CallButton {
        objectName: pair.audioButtonName
        calls: pair.buttons
        text: pair.buttons.audioTitle
        icon.source: "qrc:/zelvochat/icons/phone.svg"
        icon.width: 16
        icon.height: 16
        onClicked: pair.call(false)
    }

    // One of the two: its symbol in a 30-point square, half drawn while off; the host's tooltip
    // when it gave one, else the title.
    component CallButton: ToolButton {
        id: button

        property conversationCallButtons calls

        width: 30
        height: 30
        enabled: button.calls.enabled
        opacity: button.calls.enabled ? 1 : 0.5
        display: AbstractButton.IconOnly
        icon.color: palette.buttonText
        Accessible.name: text
        ToolTip.visible: hovered
        ToolTip.text: button.calls.help !== "" ? button.calls.help : text

        // The sign that the call runs: a small red dot at the foot of the icon.
        Rectangle {
            objectName: "runningCallDot"
            visible: button.calls.joining
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: Theme.spacingTiny
            width: 4
            height: 4
            radius: 2
            color: Theme.danger
        }
    }
}
