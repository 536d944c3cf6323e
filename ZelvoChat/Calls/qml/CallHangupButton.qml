import QtQuick
import QtQuick.Controls
import ZelvoChat

// The red hang-up button of a running call.
Button {
    id: hangup

    required property VideoCallViewModel model

    objectName: "callHangupButton"
    text: hangup.model.hangupTitle
    icon.source: "qrc:/zelvochat/icons/phone-fill.svg"
    icon.color: "white"
    palette.button: Theme.danger
    palette.buttonText: "white"
    Accessible.name: text
    ToolTip.visible: hovered
    ToolTip.text: hangup.model.hangupHelp
    onClicked: hangup.model.end()
}
