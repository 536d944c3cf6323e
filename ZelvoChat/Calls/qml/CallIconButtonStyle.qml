import QtQuick
import QtQuick.Controls
import ZelvoChat

// The controls of a call: a rounded plate of `fill` bearing the symbol (and the title, where the
// host shows it) in `ink`, lighter while pressed, faded while disabled, smaller where the call's
// buttons are compact (over a floating video). The name it shows by is its text, read aloud and
// shown as its tooltip; the plate is also where it takes clicks.
Button {
    id: control

    property color fill: Theme.alpha(Theme.shade, 0.78)
    property color ink: Theme.onFill
    property bool compact: false

    display: AbstractButton.IconOnly
    leftPadding: control.compact ? 0 : 9
    rightPadding: control.compact ? 0 : 9
    topPadding: 0
    bottomPadding: 0
    implicitWidth: Math.max(control.compact ? 28 : 36, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: control.compact ? 28 : 30
    font.pixelSize: control.compact ? 13 : 14
    font.weight: Font.DemiBold
    icon.color: control.ink
    icon.width: control.compact ? 16 : 18
    icon.height: control.compact ? 16 : 18
    palette.buttonText: control.ink
    opacity: control.enabled ? 1 : 0.48
    Accessible.name: text
    ToolTip.visible: hovered
    ToolTip.text: text
    background: Rectangle {
        radius: 7
        color: control.fill
        opacity: control.down ? 0.64 : 1
    }
}
