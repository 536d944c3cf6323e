import QtQuick
import QtQuick.Controls

// The round controls of a call: a disc of `fill` bearing the symbol in `ink`, faded while the
// control is off, smaller where the call's buttons are compact (over a floating video). The name
// it shows by is its text, read aloud and shown as its tooltip.
Button {
    id: control

    property color fill: Qt.rgba(0, 0, 0, 0.78)
    property color ink: "white"
    property bool compact: false

    display: AbstractButton.IconOnly
    padding: control.compact ? 6 : 9
    implicitWidth: control.compact ? 30 : 40
    implicitHeight: control.implicitWidth
    icon.color: control.ink
    icon.width: control.compact ? 16 : 20
    icon.height: control.compact ? 16 : 20
    palette.buttonText: control.ink
    Accessible.name: text
    ToolTip.visible: hovered
    ToolTip.text: text
    background: Rectangle {
        radius: width / 2
        color: control.fill
        opacity: control.enabled ? 1 : 0.5
    }
}
