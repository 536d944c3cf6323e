import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// The call room's screen-share control: « Partager l’écran… » and its menu while nothing is
// shared, then a cancel, a stop or the progress of the stop; our own chooser of windows,
// applications and screens; a failure's text by the button; and, while a share runs, the outlines
// around the shared windows and the stop tab on their left edge.
Item {
    id: controls

    required property ScreenShareControlsModel model

    objectName: "screenShareControls"
    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight

    RowLayout {
        id: row

        anchors.fill: parent

        Button {
            id: shareButton

            objectName: "screenShareButton"
            visible: !controls.model.showsProgress
            enabled: controls.model.buttonEnabled
            text: controls.model.buttonTitle
            palette.button: controls.model.showsStopButton ? Theme.danger : Theme.button
            palette.buttonText: controls.model.showsStopButton ? Theme.onFill : Theme.buttonText
            Accessible.name: text
            ToolTip.visible: hovered
            ToolTip.text: controls.model.buttonTooltip
            onClicked: controls.model.press()
        }
        BusyIndicator {
            objectName: "screenShareProgress"
            visible: controls.model.showsProgress
            running: visible
            Layout.preferredWidth: 28
            Layout.preferredHeight: 28
            Accessible.name: controls.model.progressLabel
        }
    }

    Menu {
        id: menu

        objectName: "screenShareMenu"
        y: shareButton.height
        onClosed: controls.model.closeMenu()

        MenuItem {
            objectName: "shareWindowItem"
            text: controls.model.windowTitle
            onTriggered: controls.model.chooseWindow()
        }
        MenuItem {
            objectName: "shareApplicationItem"
            visible: controls.model.offersApplications
            height: visible ? implicitHeight : 0
            text: controls.model.applicationTitle
            ToolTip.visible: hovered
            ToolTip.text: controls.model.applicationHelp
            onTriggered: controls.model.chooseApplication()
        }
        MenuItem {
            objectName: "shareDisplayItem"
            text: controls.model.displayTitle
            onTriggered: controls.model.chooseDisplay()
        }
        MenuSeparator {}
        // A box, not an item: ticking it leaves the menu open for the choice that follows.
        CheckBox {
            objectName: "shareAudioItem"
            leftPadding: Theme.spacingLarge
            checked: controls.model.withAudio
            enabled: controls.model.canShareAudio
            text: controls.model.audioTitle
            onToggled: controls.model.withAudio = checked
        }
    }
    Connections {
        target: controls.model

        function onChanged() {
            if (controls.model.picking && !menu.opened)
                menu.open()
            else if (!controls.model.picking && menu.opened)
                menu.close()
        }
    }

    Popup {
        id: errorPopup

        objectName: "screenShareError"
        y: shareButton.height + 4
        padding: Theme.spacingLarge
        visible: controls.model.showsError
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onClosed: controls.model.dismissError()

        Label {
            objectName: "screenShareErrorText"
            text: controls.model.errorText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            width: Math.min(implicitWidth, 320)
        }
    }

    Popup {
        objectName: "screenShareChooser"
        y: shareButton.height + 4
        padding: Theme.spacingLarge
        visible: controls.model.showsSourceChooser
        closePolicy: Popup.CloseOnEscape
        onClosed: {
            if (controls.model.showsSourceChooser)
                controls.model.press()
        }

        ColumnLayout {
            spacing: Theme.spacing

            Label {
                text: controls.model.chooserTitle
                font.bold: true
            }
            Repeater {
                model: controls.model.sources

                delegate: Button {
                    id: source

                    required property int index
                    required property screenShareSourceRow modelData

                    objectName: "screenShareSource" + index
                    Layout.fillWidth: true
                    Layout.minimumWidth: 260
                    text: source.modelData.title
                    Accessible.name: text
                    Accessible.description: source.modelData.detail
                    ToolTip.visible: hovered && source.modelData.detail !== ""
                    ToolTip.text: source.modelData.detail
                    onClicked: controls.model.pickSource(source.index) // qmllint disable unqualified
                }
            }
            Button {
                objectName: "screenShareChooserCancel"
                Layout.alignment: Qt.AlignRight
                text: "Annuler"
                onClicked: controls.model.press()
            }
        }
    }

    ScreenShareOverlays {
        outlines: controls.model.outlines
        pointers: controls.model.pointerOverlay
    }
}
