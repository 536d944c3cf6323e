import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import ZelvoChat

// A video of a message: a 16:9 black box with its poster, or its muted preview while that plays,
// and a round symbol in the corner. A click enlarges it with sound; the context menu saves it.
// What plays and when is the video model's.
Item {
    id: box

    required property AttachmentVideoModel video
    required property AttachmentFileRequests files
    property real availableWidth: 300
    property bool reduceMotion: false
    // The view the box scrolls in (none: it counts as wholly inside while shown).
    property Flickable scrollView: null

    implicitWidth: Math.min(560, availableWidth)
    implicitHeight: implicitWidth * 9 / 16

    // With reduced motion nothing plays in the box.
    Binding {
        target: box.video
        property: "reduceMotion"
        value: box.reduceMotion
    }

    // How much of the box lies inside its scroll view; the model decides what that means.
    Binding {
        target: box.video
        property: "visibleFraction"
        value: box.scrollView === null ? 1 : box.fractionIn(box.scrollView, box.scrollView.contentY, box.scrollView.height, box.height)
    }

    function fractionIn(view: Item, contentY: real, viewHeight: real, height: real): real {
        const top = box.mapToItem(view, 0, 0).y
        return height <= 0 ? 0 : Math.max(0, Math.min(top + height, viewHeight) - Math.max(top, 0)) / height
    }

    Rectangle {
        id: frame
        anchors.fill: parent
        radius: Theme.radiusLarge
        color: Theme.shade
        clip: true

        Image {
            objectName: "attachmentVideoPoster"
            anchors.fill: parent
            visible: box.video.showsPoster
            source: box.video.poster
            fillMode: Image.PreserveAspectCrop
            cache: false
        }

        VideoFrameView {
            id: output
            objectName: "attachmentVideoPreview"
            anchors.fill: parent
            visible: box.video.previewing
            Component.onCompleted: box.video.surface = output
            Component.onDestruction: box.video.surface = null
        }
    }

    Rectangle {
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: Theme.spacing
        width: 36
        height: 36
        radius: 18
        color: Theme.alpha(Theme.shade, 0.7)
        IconImage {
            anchors.centerIn: parent
            width: 18
            height: 18
            sourceSize.width: 18
            sourceSize.height: 18
            color: Theme.onFill
            source: box.video.previewing ? "qrc:/zelvochat/icons/video-expand.svg" : "qrc:/zelvochat/icons/video-play.svg"
        }
    }

    MouseArea {
        objectName: "attachmentVideoExpand"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        cursorShape: Qt.PointingHandCursor
        hoverEnabled: true
        Accessible.role: Accessible.Button
        Accessible.name: box.video.expandText
        ToolTip.visible: containsMouse
        ToolTip.text: box.video.expandText
        ToolTip.delay: 600
        onClicked: mouse => {
            if (mouse.button === Qt.RightButton) {
                // Made at its first use: a transcript holds many videos, few of which are saved.
                menu.active = true
                menu.item.popup()
            } else
                box.video.expand()
        }
    }

    AttachmentFileDialogs {
        files: box.files
    }

    Loader {
        id: menu
        active: false
        // qmllint disable unqualified
        sourceComponent: Menu {
            MenuItem {
                objectName: "attachmentVideoExport"
                text: box.video.exportText
                icon.source: "qrc:/zelvochat/icons/arrow-down-circle.svg"
                onTriggered: box.files.exportFile()
            }
        }
        // qmllint enable unqualified
    }
}
