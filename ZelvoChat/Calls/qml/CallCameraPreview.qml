import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import ZelvoChat

// The user's own camera in the answer panel: the picture (mirrored as the setting says), what
// keeps it from showing, or a spinner while the camera starts.
Rectangle {
    id: preview

    required property CallCameraPreviewModel model
    // The colour the preview sits on, which its rounded corners show.
    property color backdrop: Theme.window

    objectName: "callCameraPreview"
    radius: Theme.radiusLarge
    color: Theme.shade
    clip: true
    Accessible.role: Accessible.Graphic
    Accessible.name: preview.model.accessibleName

    VideoSinkView {
        id: picture

        objectName: "cameraPreviewPicture"
        anchors.fill: parent
        visible: preview.model.showsPicture
        // The picture fills the frame: a camera of another shape loses its edges, not the panel.
        fillsItem: true
        transform: Scale {
            objectName: "cameraPreviewMirror"
            origin.x: picture.width / 2
            xScale: preview.model.mirrored ? -1 : 1
        }
        Component.onCompleted: preview.model.showIn(picture)
        Component.onDestruction: preview.model.forget(picture)
    }
    ColumnLayout {
        objectName: "cameraPreviewFailure"
        anchors.fill: parent
        anchors.margins: Theme.spacingLarge
        visible: preview.model.showsError
        spacing: Theme.spacing

        Item {
            Layout.fillHeight: true
        }
        IconImage {
            objectName: "cameraPreviewFailureSymbol"
            Layout.alignment: Qt.AlignHCenter
            source: "qrc:/zelvochat/icons/video-slash.svg"
            sourceSize.width: 22
            sourceSize.height: 22
            color: Theme.onFill
            Accessible.ignored: true
        }
        Label {
            objectName: "cameraPreviewError"
            Layout.fillWidth: true
            text: preview.model.errorText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: Theme.onFill
            font.pixelSize: Theme.fontSmall
        }
        Item {
            Layout.fillHeight: true
        }
    }
    BusyIndicator {
        objectName: "cameraPreviewStarting"
        anchors.centerIn: parent
        visible: preview.model.starting
        running: visible
        Accessible.name: preview.model.startingText
    }
    // Last, over the picture: the frame's rounded corners.
    RoundedCornerMask {
        anchors.fill: parent
        radius: preview.radius
        backdrop: preview.backdrop
    }
}
