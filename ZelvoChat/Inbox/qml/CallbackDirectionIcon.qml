import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl

// The icon of a call-back request: the raised hand, with an arrow going out for a request the
// user sent and coming in for one received, in the colour it is given. Its label is its tooltip
// and what a screen reader says of it.
Item {
    id: icon

    property bool outgoing: false
    property real size: 18
    property color color: palette.windowText
    property string label: ""

    implicitWidth: size
    implicitHeight: size
    Accessible.role: Accessible.Graphic
    Accessible.name: icon.label
    Accessible.description: icon.outgoing ? "inbox-callback-sent" : "inbox-callback-received"
    ToolTip.visible: hover.hovered && icon.label !== ""
    ToolTip.text: icon.label
    ToolTip.delay: 400

    IconImage {
        anchors.fill: parent
        anchors.margins: icon.size * 0.12
        source: icon.visible ? "qrc:/zelvochat/icons/callback-hand.svg" : ""
        sourceSize.width: icon.size
        sourceSize.height: icon.size
        color: icon.color
    }
    Text {
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        text: icon.outgoing ? "↗" : "↙"
        textFormat: Text.PlainText
        color: icon.color
        font.pixelSize: icon.size * 0.5
        font.weight: Font.Bold
    }
    HoverHandler {
        id: hover
        enabled: icon.visible
    }
}
