import QtQuick
import ZelvoChat

// The small white dot of a running call: a halo that swells and fades every 3.2 s around a fixed
// centre, still where the desktop asks for less motion.
Item {
    id: dot

    required property CallActivityPulse pulse

    objectName: "callActivityDot"
    implicitWidth: 11
    implicitHeight: 11
    Accessible.ignored: true

    Rectangle {
        objectName: "callActivityHalo"
        anchors.centerIn: parent
        width: 6
        height: 6
        radius: 3
        color: Theme.alpha(Theme.onFill, dot.pulse.haloOpacity)
        scale: dot.pulse.haloScale
    }
    Rectangle {
        anchors.centerIn: parent
        width: 4
        height: 4
        radius: 2
        color: Theme.alpha(Theme.onFill, 0.63)
    }
    Timer {
        interval: dot.pulse.interval
        repeat: true
        running: dot.visible && !dot.pulse.reduceMotion
        onTriggered: dot.pulse.tick(Date.now() / 1000)
    }
}
