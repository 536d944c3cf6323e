import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Window
import ZelvoChat

// The photo window: on black, filling the available part of the screen it opens on, a header with
// the photo's name and its buttons, the photo (zoomed by the menu, by pinching and by the wheel,
// moved by dragging when zoomed, animated when it is a GIF), and the save button. A click on the
// picture or the black closes the window, as do "Fermer" and Escape.
Window {
    id: viewer

    // The application object every window is given; the viewer needs only the presenter.
    required property ParlumeApp app
    readonly property AttachmentImagePresenter presenter: AttachmentImagePresenter

    title: presenter.title
    color: Theme.shade
    width: 950
    height: 620
    visible: presenter.open
    onClosing: presenter.close()

    Connections {
        target: viewer.presenter
        function onRaiseRequested() {
            const frame = AttachmentImagePresenter.windowFrame()
            viewer.x = frame.x
            viewer.y = frame.y
            viewer.width = frame.width
            viewer.height = frame.height
            viewer.show()
            viewer.raise()
            viewer.requestActivate()
        }
        function onSaveDialogRequested(folder: url, file: url) {
            saveDialog.currentFolder = folder
            saveDialog.selectedFile = file
            saveDialog.open()
        }
    }

    Shortcut {
        sequence: "Left"
        enabled: viewer.presenter.hasPrevious
        onActivated: viewer.presenter.previous()
    }
    Shortcut {
        sequence: "Right"
        enabled: viewer.presenter.hasNext
        onActivated: viewer.presenter.next()
    }
    Shortcut {
        sequence: "Escape"
        onActivated: viewer.presenter.close()
    }

    component HeaderButton: ToolButton {
        display: AbstractButton.IconOnly
        icon.color: Theme.onFill
        icon.width: 18
        icon.height: 18
        Accessible.name: text
        ToolTip.visible: hovered
        ToolTip.text: text
    }

    Row {
        id: header
        objectName: "viewerHeader"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: Theme.spacingLarge
        spacing: Theme.spacingSmall

        Label {
            width: header.width - buttons.width - header.spacing
            anchors.verticalCenter: parent.verticalCenter
            text: viewer.presenter.name
            color: Theme.onFill
            font.weight: Font.Medium
            elide: Text.ElideMiddle
        }
        Row {
            id: buttons
            spacing: Theme.spacingTiny
            HeaderButton {
                visible: viewer.presenter.hasPrevious
                text: "Photo précédente"
                icon.source: "qrc:/zelvochat/icons/chevron-left.svg"
                onClicked: viewer.presenter.previous()
            }
            HeaderButton {
                visible: viewer.presenter.hasNext
                text: "Photo suivante"
                icon.source: "qrc:/zelvochat/icons/chevron-right.svg"
                onClicked: viewer.presenter.next()
            }
            HeaderButton {
                visible: viewer.presenter.failed
                text: "Recharger l’image en haute résolution"
                icon.source: "qrc:/zelvochat/icons/arrow-clockwise.svg"
                onClicked: viewer.presenter.reload()
            }
            HeaderButton {
                id: zoomButton
                text: "Zoom"
                icon.source: "qrc:/zelvochat/icons/magnifyingglass.svg"
                onClicked: zoomMenu.open()
                Menu {
                    id: zoomMenu
                    objectName: "viewerZoomMenu"
                    y: zoomButton.height
                    MenuItem {
                        text: "Agrandir"
                        icon.source: "qrc:/zelvochat/icons/plus.svg"
                        enabled: viewer.presenter.zoom.canZoomIn
                        onTriggered: viewer.presenter.zoom.zoomIn()
                    }
                    MenuItem {
                        text: "Réduire"
                        icon.source: "qrc:/zelvochat/icons/minus.svg"
                        enabled: viewer.presenter.zoom.canZoomOut
                        onTriggered: viewer.presenter.zoom.zoomOut()
                    }
                    MenuItem {
                        text: "Revenir à l’image entière"
                        icon.source: "qrc:/zelvochat/icons/arrow-counterclockwise.svg"
                        enabled: viewer.presenter.zoom.canZoomOut
                        onTriggered: viewer.presenter.zoom.reset()
                    }
                }
            }
            HeaderButton {
                text: "Fermer"
                icon.source: "qrc:/zelvochat/icons/xmark.svg"
                onClicked: viewer.presenter.close()
            }
        }
    }

    Item {
        id: area
        objectName: "viewerArea"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: header.bottom
        anchors.topMargin: Theme.spacingLarge
        anchors.bottom: saveButton.top
        clip: true

        readonly property size viewSize: Qt.size(width, height)
        readonly property size content: viewer.presenter.zoom.fittedSize(
            Qt.size(picture.implicitWidth, picture.implicitHeight), viewSize)
        readonly property real magnification: pinch.active ? pinch.activeScale : 1
        readonly property point translation: drag.active ? Qt.point(drag.translation.x, drag.translation.y)
                                                         : Qt.point(0, 0)
        readonly property real scale: viewer.presenter.zoom.liveScale(viewer.presenter.zoom.scale, magnification)
        readonly property point offset: viewer.presenter.zoom.liveOffset(viewer.presenter.zoom.scale,
            viewer.presenter.zoom.offset, magnification, translation, content, viewSize)

        // The black around the picture closes the window too.
        TapHandler {
            onTapped: viewer.presenter.close()
        }

        Image {
            id: picture
            objectName: "viewerImage"
            width: area.content.width * area.scale
            height: area.content.height * area.scale
            x: (area.width - width) / 2 + area.offset.x
            y: (area.height - height) / 2 + area.offset.y
            source: viewer.presenter.image
            cache: false
            smooth: true
            mipmap: true
            // For assistive tools: named after the photo; its default (press) action closes the
            // window like a click, and its toggle action zooms in or back out, the description
            // naming what the toggle does now.
            Accessible.role: Accessible.Graphic
            Accessible.name: viewer.presenter.name
            Accessible.description: viewer.presenter.zoom.scale > 1 ? "Revenir à l’image entière" : "Agrandir l’image"
            Accessible.onPressAction: viewer.presenter.close()
            Accessible.onToggleAction: viewer.presenter.zoom.toggle(area.content, area.viewSize)

            AnimatedGIFView {
                objectName: "viewerAnimation"
                anchors.fill: parent
                visible: viewer.presenter.animated
                data: viewer.presenter.gifData
                // A window made without the application (the benchmarks') plays its GIFs.
                reduceMotion: viewer.app !== null && viewer.app.reduceMotion
            }
            TapHandler {
                onTapped: viewer.presenter.close()
            }
            TapHandler {
                acceptedButtons: Qt.RightButton
                onTapped: pictureMenu.popup()
            }
            Menu {
                id: pictureMenu
                MenuItem {
                    text: "Enregistrer l’image…"
                    icon.source: "qrc:/zelvochat/icons/square-and-arrow-down.svg"
                    enabled: !viewer.presenter.saving
                    onTriggered: viewer.presenter.save()
                }
            }
        }

        PinchHandler {
            id: pinch
            target: null
            onActiveChanged: if (!active) viewer.presenter.zoom.pinchFinished(activeScale, area.content, area.viewSize)
        }
        DragHandler {
            id: drag
            target: null
            dragThreshold: 3
            enabled: viewer.presenter.zoom.scale > 1
            onActiveChanged: if (!active) viewer.presenter.zoom.dragFinished(Qt.point(translation.x, translation.y),
                                                                        area.content, area.viewSize)
        }
        WheelHandler {
            target: null
            onWheel: event => {
                const precise = event.pixelDelta.y !== 0
                const amount = precise ? event.pixelDelta.y : event.angleDelta.y / 120
                viewer.presenter.zoom.wheel(amount, precise, Qt.point(event.x, event.y), area.content, area.viewSize)
            }
        }
        BusyIndicator {
            anchors.centerIn: parent
            visible: viewer.presenter.loading && picture.status !== Image.Ready
            running: visible
        }
    }

    Button {
        id: saveButton
        objectName: "viewerSave"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 50
        flat: true
        enabled: !viewer.presenter.saving
        text: viewer.presenter.saving ? "Enregistrement de l’image…" : "Enregistrer l’image…"
        icon.source: viewer.presenter.saving ? "" : "qrc:/zelvochat/icons/square-and-arrow-down.svg"
        icon.color: Theme.onFill
        font.weight: Font.DemiBold
        palette.windowText: Theme.onFill
        palette.buttonText: Theme.onFill
        background: Rectangle {
            color: Theme.alpha(Theme.onFill, 0.12)
        }
        onClicked: viewer.presenter.save()
    }

    FileDialog {
        id: saveDialog
        fileMode: FileDialog.SaveFile
        title: "Enregistrer l’image…"
        onAccepted: viewer.presenter.saveTo(selectedFile)
        onRejected: viewer.presenter.cancelSave()
    }

    Dialog {
        objectName: "viewerSaveError"
        anchors.centerIn: parent
        modal: true
        visible: viewer.presenter.saveError.length > 0
        title: "Impossible d’enregistrer l’image"
        standardButtons: Dialog.Ok
        onClosed: viewer.presenter.dismissSaveError()
        Label {
            text: viewer.presenter.saveError
        }
    }
}
