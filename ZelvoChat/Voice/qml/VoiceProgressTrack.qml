import QtQuick
import ZelvoChat

// The thin seekable bar of a voice message: a click or a sideways drag seeks there, the arrow
// keys step through it. Usable only once the duration is known.
Item {
    id: track

    required property VoicePlayback playback
    property real thickness: 3
    property color color: palette.windowText

    readonly property bool usable: playback !== null && playback.trackEnabled

    objectName: "voiceProgressTrack"
    implicitHeight: 20
    enabled: usable
    activeFocusOnTab: usable

    Accessible.role: Accessible.Slider
    Accessible.name: "Progression du vocal"
    Accessible.description: playback ? playback.trackValue : ""
    Accessible.ignored: false
    // The assistive technologies' adjustment: the arrow keys' step.
    Accessible.onIncreaseAction: if (track.playback) track.playback.step(1)
    Accessible.onDecreaseAction: if (track.playback) track.playback.step(-1)

    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width
        height: track.thickness
        radius: height / 2
        color: track.color
        opacity: 0.18
    }
    Rectangle {
        objectName: "voiceProgressFill"
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width * (track.playback ? track.playback.fraction : 0)
        height: track.thickness
        radius: height / 2
        color: track.color
        opacity: 0.75
    }

    TapHandler {
        enabled: track.usable
        onTapped: (point, button) => {
            track.forceActiveFocus()
            track.playback.seekAt(point.position.x, track.width)
        }
    }
    DragHandler {
        id: drag
        target: null
        enabled: track.usable
        dragThreshold: 5
        onTranslationChanged: track.playback.dragTo(centroid.position.x, track.width,
                                                    translation.x, translation.y)
    }
    Keys.onLeftPressed: event => event.accepted = track.playback !== null && track.playback.step(-1)
    Keys.onRightPressed: event => event.accepted = track.playback !== null && track.playback.step(1)
}
