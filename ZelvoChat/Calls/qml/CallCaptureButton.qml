import QtQuick
import QtQuick.Controls
import ZelvoChat

// The capture button over a video of the call: one picture of it, sent where the call's
// screenshots go.
Button {
    id: button

    required property CallScreenshots model
    required property string identity

    objectName: "callCaptureButton"
    text: "Capturer"
    Accessible.name: "Capturer la vidéo"
    ToolTip.visible: hovered
    ToolTip.text: "Capturer la vidéo"
    enabled: !button.model.capturingScreen
    onClicked: button.model.capture(button.identity)
}
