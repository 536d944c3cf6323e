import QtQuick
import QtQuick.Controls
import ZelvoChat

// The call's microphone or camera switch: its state, the triangle of a device that does not work,
// the orange dot of a voice effect, the help a press opens while the device has a problem, and
// the devices (with the microphone's own actions) on a right click. The call's control style:
// the accent with dark ink while the device is on, red with white ink while it is off.
CallIconButtonStyle {
    id: button

    required property MediaControls model
    // The camera's switch; the microphone's otherwise.
    required property bool camera
    // The devices the right click offers; none: no menu.
    property CallDevicePreferences devices: null
    readonly property mediaControl control: button.camera ? button.model.camera : button.model.microphone
    readonly property bool helpShown: button.camera ? button.model.helpForCamera : button.model.helpForMicrophone

    objectName: button.camera ? "cameraButton" : "microphoneButton"
    checkable: true
    // The state is the call's, not the click's.
    checked: button.control.on
    enabled: button.model.enabled
    text: button.control.title
    icon.source: button.control.icon
    fill: button.control.on ? Theme.accent : Theme.danger
    ink: button.control.on ? Theme.shade : Theme.onFill
    Accessible.name: button.control.accessibleName
    Accessible.description: button.control.accessibleValue
                            + (button.control.accessibleHint.length > 0 ? ", " + button.control.accessibleHint : "")
    ToolTip.visible: hovered
    ToolTip.text: button.control.toolTip
    onClicked: {
        checked = Qt.binding(() => button.control.on);
        button.model.press(button.camera);
    }

    // Whether the help may offer a device to choose.
    Binding {
        target: button.model
        property: "camerasListed"
        value: button.devices !== null && button.devices.hasCameras
        when: button.camera
    }
    Binding {
        target: button.model
        property: "microphonesListed"
        value: button.devices !== null && button.devices.hasMicrophones
        when: !button.camera
    }

    CallDeviceWarning {
        issue: button.control.issue
    }
    Rectangle {
        objectName: button.camera ? "call.cameraButton.effectDot" : "call.microphoneButton.effectDot"
        visible: button.control.showsEffectBadge
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: Theme.spacingTiny
        width: 7
        height: 7
        radius: 3.5
        color: Theme.alert
        Accessible.ignored: true
    }

    // On an item of its own, as a handler on the button would make a right click switch it.
    Item {
        anchors.fill: parent

        TapHandler {
            acceptedButtons: Qt.RightButton
            enabled: button.devices !== null
            onTapped: (deviceMenu.item as CallDeviceMenu).popup()
        }
    }
    Loader {
        id: deviceMenu
        active: button.devices !== null
        sourceComponent: CallDeviceMenu {
            devices: button.devices // qmllint disable unqualified
            camera: button.camera // qmllint disable unqualified
            controls: button.camera ? null : button.model // qmllint disable unqualified
            withEffects: !button.camera // qmllint disable unqualified
        }
    }

    Popup {
        id: helpPopup

        objectName: button.camera ? "cameraHelp" : "microphoneHelp"
        y: -height - 6
        padding: Theme.spacingWide
        visible: button.helpShown
        // The lists the help's choice offers are read while it shows.
        property bool listing: false
        onAboutToShow: {
            helpPopup.listing = button.devices !== null && !button.devices.active;
            if (helpPopup.listing)
                button.devices.active = true;
        }
        onClosed: {
            if (helpPopup.listing)
                button.devices.active = false;
            helpPopup.listing = false;
            if (button.helpShown)
                button.model.dismissHelp();
        }

        CallDeviceHelp {
            controls: button.model
            devices: button.devices
        }
    }
}
