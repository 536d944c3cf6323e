import QtQuick
import ZelvoChat

// The top sticker of a pile: the paper sticker in the pose of its stamp, the ring behind it. A new
// `stamped` revision plays the stamp from its start; 0 leaves the sticker at rest.
Item {
    id: glyph

    required property string symbol
    required property real glyphSize
    required property int stamped
    property bool reduceMotion: false
    property int hue: 0
    // Milliseconds since the stamp started.
    property real elapsed: 1e9
    readonly property reactionStampPose pose: ReactionStamp.pose(glyph.elapsed, glyph.reduceMotion)

    implicitWidth: glyphSize + 4
    implicitHeight: glyphSize + 4
    Accessible.ignored: true

    function play() {
        clock.stop()
        if (glyph.stamped <= 0) {
            glyph.elapsed = 1e9
            return
        }
        glyph.elapsed = 0
        clock.to = ReactionStamp.duration(glyph.reduceMotion)
        clock.duration = clock.to
        clock.start()
    }
    onStampedChanged: play()
    Component.onCompleted: play()

    NumberAnimation {
        id: clock
        target: glyph
        property: "elapsed"
        from: 0
    }

    Rectangle {
        objectName: "stampRing"
        anchors.centerIn: parent
        width: glyph.glyphSize + 4
        height: width
        radius: width / 2
        color: "transparent"
        border.width: 1.5
        border.color: glyph.palette.highlight
        scale: glyph.pose.ringScale
        opacity: glyph.pose.halo * 0.3
    }

    Image {
        objectName: "stampPaper"
        anchors.centerIn: parent
        width: glyph.glyphSize + 4
        height: width
        smooth: true
        source: ReactionPapers.source(glyph.symbol, glyph.glyphSize, false, glyph.hue)
        opacity: glyph.pose.opacity
        transform: [
            Scale {
                origin.x: (glyph.glyphSize + 4) / 2
                origin.y: (glyph.glyphSize + 4) / 2
                xScale: glyph.pose.width
                yScale: glyph.pose.height
            },
            Rotation {
                origin.x: (glyph.glyphSize + 4) / 2
                origin.y: (glyph.glyphSize + 4) / 2
                angle: glyph.pose.angle
            },
            Translate { y: glyph.pose.y }
        ]
    }
}
