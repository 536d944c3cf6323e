import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import ZelvoChat

// The help a device switch opens while its device has a problem: which device, the problem, what
// the system lets the application do with it, and the repairs that fit (another device, another
// try, the device switched off), all without leaving the call.
ColumnLayout {
    id: help

    required property MediaControls controls
    // The devices to choose from; none: no choice offered.
    property CallDevicePreferences devices: null
    readonly property callDeviceHelpContent content: help.controls.help

    objectName: "callDeviceHelp"
    spacing: Theme.spacingLarge
    implicitWidth: 270

    Label {
        text: help.content.heading
        textFormat: Text.PlainText
        font.weight: Font.DemiBold
        leftPadding: 22

        IconImage {
            anchors.verticalCenter: parent.verticalCenter
            width: 16
            height: 16
            sourceSize.width: 16
            sourceSize.height: 16
            source: "qrc:/zelvochat/icons/exclamationmark-triangle.svg"
            color: help.palette.windowText
        }
    }
    Label {
        objectName: "callDeviceHelpIssue"
        Layout.fillWidth: true
        Layout.maximumWidth: 300
        text: help.content.issue
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
    }
    Label {
        visible: help.content.restriction.length > 0
        Layout.fillWidth: true
        text: help.content.restriction
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.fontCaption
        opacity: 0.7
    }
    Button {
        id: chooser

        objectName: "callDeviceHelpChooser"
        visible: help.content.showsChooser && help.devices !== null
        text: help.content.chooserTitle
        onClicked: (chooserMenu.item as CallDeviceMenu).popup()

        Loader {
            id: chooserMenu
            active: help.devices !== null
            sourceComponent: CallDeviceMenu {
                devices: help.devices // qmllint disable unqualified
                camera: help.content.camera // qmllint disable unqualified
            }
        }
    }
    RowLayout {
        Button {
            visible: help.content.showsRetry
            text: "Réessayer"
            icon.source: "qrc:/zelvochat/icons/arrow-clockwise.svg"
            onClicked: help.controls.retry()
        }
        Button {
            visible: help.content.showsTurnOff
            text: help.content.turnOffTitle
            onClicked: help.controls.turnOff()
        }
    }
}
