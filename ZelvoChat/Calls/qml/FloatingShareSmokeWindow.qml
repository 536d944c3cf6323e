import QtQuick
import QtQuick.Window
import ZelvoChat

// The puff of clouds as another participant's share starts, in a clear window of its own around
// the floating video, wider by 145 points on each side and taller by 100 above and below. It takes
// no click, no keyboard and no place in the task bar, and stands below the video.
Window {
    id: smoke

    required property Window panel
    required property CallPictureInPicture pip

    objectName: "floatingShareSmokeWindow"
    title: "Fumée du partage"
    color: "transparent"
    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowTransparentForInput | Qt.WindowDoesNotAcceptFocus
           | (smoke.pip.placesWindow ? Qt.WindowStaysOnTopHint : 0)
    // Its own window, not one kept above the video as a child would be.
    transientParent: null
    x: smoke.panel.x - 145
    y: smoke.panel.y - 100
    width: smoke.panel.width + 290
    height: smoke.panel.height + 200
    visible: true
    // The video comes back above the clouds.
    onVisibleChanged: {
        if (smoke.visible)
            smoke.panel.raise();
    }
    Component.onCompleted: smoke.panel.raise()

    FloatingShareSmoke {
        objectName: "floatingShareSmoke"
        anchors.fill: parent
        pictureInPicture: smoke.pip
    }
}
