import QtQuick
import QtQuick.Controls
import QtMultimedia
import ZelvoChat

// The user's own camera in the answer panel: the picture (mirrored as the setting says), what
// keeps it from showing, or a spinner while the camera starts.
Rectangle {
    id: preview

    required property CallCameraPreviewModel model

    objectName: "callCameraPreview"
    radius: 12
    color: "black"
    clip: true
    Accessible.role: Accessible.Graphic
    Accessible.name: preview.model.accessibleName

    VideoOutput {
        id: picture

        objectName: "cameraPreviewPicture"
        anchors.fill: parent
        anchors.margins: 2
        visible: preview.model.showsPicture
        fillMode: VideoOutput.PreserveAspectFit
        transform: Scale {
            origin.x: picture.width / 2
            xScale: preview.model.mirrored ? -1 : 1
        }
        Component.onCompleted: preview.model.showIn(picture)
        Component.onDestruction: preview.model.forget(picture)
    }
    Label {
        objectName: "cameraPreviewError"
        anchors.fill: parent
        anchors.margins: 12
        visible: preview.model.showsError
        text: preview.model.errorText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: "white"
        font.pixelSize: 12
    }
    BusyIndicator {
        anchors.centerIn: parent
        visible: preview.model.starting
        running: visible
        Accessible.name: preview.model.startingText
    }
}
