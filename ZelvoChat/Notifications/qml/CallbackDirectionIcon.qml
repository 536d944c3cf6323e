import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import ZelvoChat

// Who asked whom to call back: the bold hand, moved towards the leading side and down, and past
// its top trailing corner a round badge with an arrow going out (the user asked) or coming in
// (someone asks the user). With a label, that label is its tooltip and what a screen reader says of
// it; without one the drawing is left to the text beside it.
Item {
    id: icon

    property bool outgoing: false
    property real size: 17
    property color color: palette.windowText
    property string label: ""

    implicitWidth: size
    implicitHeight: size
    Accessible.role: Accessible.Graphic
    Accessible.name: icon.label
    Accessible.ignored: icon.label === ""
    Accessible.description: icon.outgoing ? "inbox-callback-sent" : "inbox-callback-received"
    ToolTip.visible: hover.hovered && icon.label !== ""
    ToolTip.text: icon.label
    ToolTip.delay: 400

    CallbackHandIcon {
        objectName: "callbackHand"
        x: -0.15 * icon.size
        y: 0.1 * icon.size
        width: icon.size
        height: icon.size
        asset: "CallbackWaveBold"
        color: icon.color
    }
    Rectangle {
        objectName: "callbackDirectionBadge"
        width: 0.65 * icon.size
        height: width
        radius: width / 2
        x: icon.size - width + 0.25 * icon.size
        y: -0.15 * icon.size
        // A frosted disc that lets the arrow read on light rows and on the coloured strip alike.
        color: Theme.alpha(Theme.neutral, 0.3)

        Text {
            objectName: "callbackDirectionArrow"
            anchors.centerIn: parent
            text: icon.outgoing ? "↗" : "↙"
            textFormat: Text.PlainText
            color: icon.color
            font.pixelSize: Math.max(1, Math.round(0.45 * icon.size))
            font.weight: Font.Bold
        }
    }
    HoverHandler {
        id: hover
        enabled: icon.visible
    }
}
