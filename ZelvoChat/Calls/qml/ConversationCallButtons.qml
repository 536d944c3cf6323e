import QtQuick
import QtQuick.Controls
import ZelvoChat

// The pair of buttons that call from a conversation: the camera, then the phone. The host says
// whether they can be used, whether they join a call already running (a red dot on each) and what
// a choice does.
Row {
    id: buttons

    required property string videoTitle
    required property string audioTitle
    required property bool usable
    property bool joining: false
    signal call(bool camera)

    spacing: 3

    // A right click offers both choices, the phone first.
    TapHandler {
        acceptedButtons: Qt.RightButton
        enabled: buttons.usable
        onTapped: choices.popup()
    }
    Menu {
        id: choices
        objectName: "callChoices"
        MenuItem {
            text: buttons.audioTitle
            icon.source: "qrc:/zelvochat/icons/phone.svg"
            onTriggered: buttons.call(false)
        }
        MenuItem {
            text: buttons.videoTitle
            icon.source: "qrc:/zelvochat/icons/video-fill.svg"
            onTriggered: buttons.call(true)
        }
    }

    ToolButton {
        objectName: "videoCallButton"
        width: 30
        height: 30
        enabled: buttons.usable
        opacity: buttons.usable ? 1 : 0.5
        display: AbstractButton.IconOnly
        text: buttons.videoTitle
        icon.source: "qrc:/zelvochat/icons/video-fill.svg"
        icon.width: 18
        icon.height: 18
        icon.color: palette.buttonText
        Accessible.name: text
        ToolTip.visible: hovered
        ToolTip.text: text
        onClicked: buttons.call(true)

        RunningCallDot {
            shown: buttons.joining
        }
    }
    ToolButton {
        objectName: "audioCallButton"
        width: 30
        height: 30
        enabled: buttons.usable
        opacity: buttons.usable ? 1 : 0.5
        display: AbstractButton.IconOnly
        text: buttons.audioTitle
        icon.source: "qrc:/zelvochat/icons/phone.svg"
        icon.width: 16
        icon.height: 16
        icon.color: palette.buttonText
        Accessible.name: text
        ToolTip.visible: hovered
        ToolTip.text: text
        onClicked: buttons.call(false)

        RunningCallDot {
            shown: buttons.joining
        }
    }

    // The sign that the call runs: a small red dot at the foot of the icon.
    component RunningCallDot: Rectangle {
        property bool shown: false

        objectName: "runningCallDot"
        visible: shown
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 2
        width: 4
        height: 4
        radius: 2
        color: Theme.danger
    }
}
