import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// Along the top of a shared screen shown large, over a shade that takes no clicks: the red pointer
// (on the others' screens), the zoom, sending a capture and full screen.
Item {
    id: toolbar

    required property SharedScreenZoom zoom
    // None hides the pointer button.
    property CallScreenPointer pointer: null
    // None hides the capture button.
    property CallScreenshots screenshots: null
    property string identity: ""
    property bool isLocal: false
    property bool focused: false
    // Offers « Ouvrir dans une fenêtre » (the others' shares, on the stage).
    property bool detachable: false

    signal toggleFocus
    signal detach

    objectName: "sharedScreenToolbar"
    implicitHeight: row.implicitHeight + 16

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop {
                position: 0
                color: Theme.alpha(Theme.shade, 0.65)
            }
            GradientStop {
                position: 1
                color: "transparent"
            }
        }
    }
    RowLayout {
        id: row

        anchors.fill: parent
        anchors.margins: Theme.spacing
        spacing: Theme.spacingSmall

        Loader {
            active: toolbar.pointer !== null && !toolbar.isLocal
            visible: active
            sourceComponent: ScreenPointerButton {
                pointer: toolbar.pointer // qmllint disable unqualified
            }
        }
        Rectangle {
            objectName: "sharedScreenZoomControls"
            implicitWidth: zoomRow.implicitWidth + 10
            implicitHeight: zoomRow.implicitHeight + 10
            radius: height / 2
            color: Qt.rgba(0.2, 0.2, 0.2, 0.85)

            Row {
                id: zoomRow

                anchors.centerIn: parent
                spacing: 5

                Button {
                    objectName: "shareZoomOut"
                    text: "Réduire le zoom"
                    display: AbstractButton.IconOnly
                    icon.source: "qrc:/zelvochat/icons/minus.svg"
                    icon.color: Theme.onFill
                    padding: Theme.spacingSmall
                    enabled: toolbar.zoom.canZoomOut
                    Accessible.name: text
                    ToolTip.visible: hovered
                    ToolTip.text: text
                    onClicked: toolbar.zoom.zoomOut()
                }
                Button {
                    objectName: "shareZoomReset"
                    text: toolbar.zoom.percentText
                    flat: true
                    padding: Theme.spacingSmall
                    implicitWidth: Math.max(35, implicitContentWidth + leftPadding + rightPadding)
                    palette.buttonText: Theme.onFill
                    Accessible.name: "Réinitialiser le zoom"
                    Accessible.description: text
                    ToolTip.visible: hovered
                    ToolTip.text: "Revenir à la vue entière"
                    onClicked: toolbar.zoom.reset()
                }
                Button {
                    objectName: "shareZoomIn"
                    text: "Agrandir le zoom"
                    display: AbstractButton.IconOnly
                    icon.source: "qrc:/zelvochat/icons/plus.svg"
                    icon.color: Theme.onFill
                    padding: Theme.spacingSmall
                    enabled: toolbar.zoom.canZoomIn
                    Accessible.name: text
                    ToolTip.visible: hovered
                    ToolTip.text: text
                    onClicked: toolbar.zoom.zoomIn()
                }
            }
        }
        Item {
            Layout.fillWidth: true
        }
        Button {
            objectName: "sharedScreenCapture"
            visible: toolbar.screenshots !== null && !toolbar.isLocal
            text: "Envoyer une capture dans la conversation"
            display: AbstractButton.IconOnly
            icon.source: "qrc:/zelvochat/icons/camera.svg"
            icon.color: Theme.onFill
            enabled: toolbar.screenshots !== null && !toolbar.screenshots.capturingScreen
            Accessible.name: text
            ToolTip.visible: hovered
            ToolTip.text: text
            onClicked: toolbar.screenshots.capture(toolbar.identity)
        }
        Button {
            objectName: "shareWindowButton"
            visible: toolbar.detachable && !toolbar.isLocal
            text: "Ouvrir dans une fenêtre"
            display: AbstractButton.IconOnly
            icon.source: "qrc:/zelvochat/icons/arrow-up-right-square.svg"
            icon.color: Theme.onFill
            Accessible.name: text
            ToolTip.visible: hovered
            ToolTip.text: text
            onClicked: toolbar.detach()
        }
        Button {
            objectName: "shareFullScreenButton"
            text: toolbar.focused ? "Quitter le plein écran du partage" : "Plein écran du partage"
            display: AbstractButton.IconOnly
            icon.source: "qrc:/zelvochat/icons/video-expand.svg"
            icon.color: Theme.onFill
            Accessible.name: text
            ToolTip.visible: hovered
            ToolTip.text: toolbar.focused ? "Revenir à l’appel" : "Plein écran du partage"
            onClicked: toolbar.toggleFocus()
        }
    }
}
