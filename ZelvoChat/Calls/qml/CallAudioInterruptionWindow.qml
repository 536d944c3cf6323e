import QtQuick
import QtQuick.Window
import ZelvoChat

// The notice in a window of its own, where the desktop lets a client keep one above the others and
// place it: at the top of the screen under the pointer, whatever application is in front, never
// taking the focus nor a click. Made each time the notice shows, so that it is placed anew.
Window {
    id: alertWindow

    required property CallAudioInterruptionPanel alert

    objectName: "callAudioInterruptionWindow"
    title: "On ne t’entend plus"
    flags: Qt.ToolTip | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint | Qt.WindowDoesNotAcceptFocus
           | Qt.WindowTransparentForInput
    color: "transparent"
    width: notice.implicitWidth
    height: notice.implicitHeight
    x: alertWindow.alert.topCentre.x - alertWindow.width / 2
    y: alertWindow.alert.topCentre.y
    visible: true

    CallAudioInterruptionNotice {
        id: notice

        anchors.fill: parent
    }
}
