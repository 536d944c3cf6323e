import QtQuick
import ZelvoChat

// The levels of the last moments of a recording, as 36 bars; the newest is the rightmost.
Item {
    id: levels

    property list<real> samples
    property color color: Theme.error

    objectName: "voiceLevelBars"
    implicitHeight: 28
    Accessible.ignored: true

    VoiceLevelBarsModel {
        id: model
        samples: levels.samples
        height: levels.height
    }
    Repeater {
        model: model.bars
        delegate: Rectangle {
            required property int index
            required property voiceLevelBar modelData
            readonly property real slot: levels.width / 36 // qmllint disable unqualified
            x: index * slot
            y: (levels.height - height) / 2 // qmllint disable unqualified
            width: Math.max(slot - 3, 2)
            height: modelData.height
            radius: 2
            color: levels.color // qmllint disable unqualified
            opacity: modelData.opacity
        }
    }
}
