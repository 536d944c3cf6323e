import QtQuick
import QtQuick.Controls
import QtQuick.Window
import ZelvoChat

// The photo viewer's window: the photo on black, the album's other photos a click or an arrow key
// away. It shows while the presenter holds an album.
Window {
    id: viewer

    // The application object every window is given; the viewer needs only the presenter.
    required property QtObject app
    readonly property AttachmentImagePresenter presenter: AttachmentImagePresenter

    title: presenter.title
    color: "black"
    width: Math.max(320, Screen.desktopAvailableWidth > 0 ? Math.min(Screen.desktopAvailableWidth, 1400) : 950)
    height: Math.max(240, Screen.desktopAvailableHeight > 0 ? Math.min(Screen.desktopAvailableHeight, 900) : 620)
    visible: presenter.open
    onClosing: presenter.close()

    Connections {
        target: viewer.presenter
        function onRaiseRequested() {
            viewer.show()
            viewer.raise()
            viewer.requestActivate()
        }
    }

    Image {
        objectName: "viewerImage"
        anchors.fill: parent
        anchors.margins: Theme.spacingLarge
        source: viewer.presenter.image
        cache: false
        fillMode: Image.PreserveAspectFit
        smooth: true
        mipmap: true
    }
    BusyIndicator {
        anchors.centerIn: parent
        visible: viewer.presenter.loading
        running: visible
    }
    Label {
        anchors.centerIn: parent
        visible: viewer.presenter.failed
        text: viewer.presenter.failureText
        color: "white"
    }
    Label {
        objectName: "viewerPosition"
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottomMargin: Theme.spacingMedium
        visible: viewer.presenter.count > 1
        text: (viewer.presenter.index + 1) + " / " + viewer.presenter.count
        color: "white"
        opacity: 0.8
    }
    Item {
        anchors.fill: parent
        focus: true
        Keys.onLeftPressed: viewer.presenter.previous()
        Keys.onRightPressed: viewer.presenter.next()
        Keys.onEscapePressed: viewer.presenter.close()
    }
    MouseArea {
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: parent.width / 3
        onClicked: viewer.presenter.previous()
    }
    MouseArea {
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: parent.width / 3
        onClicked: viewer.presenter.next()
    }
}
