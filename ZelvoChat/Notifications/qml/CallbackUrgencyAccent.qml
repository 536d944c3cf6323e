import QtQuick
import ZelvoChat

// The urgency accent around a call-back row: a tinted rounded background under the row, an
// outline over it and, while an urgent row pulses, a red glow; an urgent row that may animate
// swings between a thin, faint outline and a thick, bright one, 0.7 s each way, unless the desktop
// asks for less motion. The host lays it over the whole row; the row's content stays readable.
Item {
    id: accent

    // 0 occasion, 1 soon, 2 urgent.
    property int urgency: 0
    property bool animate: true
    property bool reduceMotion: false
    property bool pulse: false
    // Where the swing stands, from the still look (0) to the pulsing one (1).
    property real swing: pulse ? 1 : 0

    readonly property callbackAccentLook still: CallbackMarks.accent(accent.urgency, accent.animate, accent.reduceMotion, false)
    readonly property callbackAccentLook pulsing: CallbackMarks.accent(accent.urgency, accent.animate, accent.reduceMotion, true)

    // Read afresh: the bindings above may not have followed the change yet.
    function settlePulse() {
        accent.pulse = CallbackMarks.accent(accent.urgency, accent.animate, accent.reduceMotion, false).pulses
    }
    Component.onCompleted: accent.settlePulse()
    onUrgencyChanged: accent.settlePulse()
    onReduceMotionChanged: accent.settlePulse()

    SequentialAnimation on swing {
        running: accent.pulse && accent.still.animated
        loops: Animation.Infinite
        NumberAnimation { from: 0; to: 1; duration: 700; easing.type: Easing.InOutQuad }
        NumberAnimation { from: 1; to: 0; duration: 700; easing.type: Easing.InOutQuad }
    }

    Rectangle {
        objectName: "callbackAccentGlow"
        anchors.fill: parent
        anchors.margins: -4
        radius: Theme.radiusCard
        color: "transparent"
        border.width: 8
        border.color: Theme.alpha(accent.pulsing.glow, 
                              accent.pulsing.glow.a * accent.swing * 0.5)
    }
    Rectangle {
        objectName: "callbackAccentFill"
        anchors.fill: parent
        radius: Theme.radius
        color: accent.still.fill
        z: -1
    }
    Rectangle {
        objectName: "callbackAccentOutline"
        anchors.fill: parent
        radius: Theme.radius
        color: "transparent"
        border.width: accent.still.outlineWidth + (accent.pulsing.outlineWidth - accent.still.outlineWidth) * accent.swing
        border.color: Theme.alpha(accent.still.outline, 
                              accent.still.outline.a + (accent.pulsing.outline.a - accent.still.outline.a) * accent.swing)
    }
}
