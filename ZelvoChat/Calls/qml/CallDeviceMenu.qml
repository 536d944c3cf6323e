import QtQuick
import QtQuick.Controls
import ZelvoChat

// The devices of the call on a right click of its microphone or camera button: « Par défaut » and
// each device by the name the user gave it, the one chosen checked. A choice is the calls
// preferences' own ("call.microphone", "call.camera"), which the running call takes at once. The
// lists are read again while the menu is open: a device plugged in during the call shows.
Menu {
    id: deviceMenu

    required property CallDevicePreferences devices
    // The camera's menu; the microphone's otherwise.
    required property bool camera
    // The microphone's « Relancer le micro » while it is on; none: not offered.
    property MediaControls controls: null
    // « Effets du micro… » where the application opens that window (the call room's menu).
    property bool withEffects: false
    // The entries above the devices.
    readonly property int leadingEntries: 4
    // Whether this menu started the listing, which it then stops as it closes.
    property bool listing: false
    readonly property var titles: deviceMenu.camera ? deviceMenu.devices.callCameraTitles : deviceMenu.devices.callMicrophoneTitles
    readonly property int chosen: deviceMenu.camera ? deviceMenu.devices.callCameraIndex : deviceMenu.devices.callMicrophoneIndex

    objectName: deviceMenu.camera ? "callCameraMenu" : "callMicrophoneMenu"
    onAboutToShow: {
        deviceMenu.listing = !deviceMenu.devices.active;
        if (deviceMenu.listing)
            deviceMenu.devices.active = true;
    }
    onClosed: {
        if (deviceMenu.listing)
            deviceMenu.devices.active = false;
        deviceMenu.listing = false;
    }

    MenuItem {
        objectName: "callMicrophoneRestart"
        visible: deviceMenu.controls !== null && deviceMenu.controls.offersMicrophoneRestart
        height: visible ? implicitHeight : 0
        enabled: deviceMenu.controls !== null && deviceMenu.controls.enabled
        text: "Relancer le micro"
        icon.source: "qrc:/zelvochat/icons/arrow-clockwise.svg"
        onTriggered: deviceMenu.controls.restartMicrophone()
    }
    MenuItem {
        objectName: "callMicrophoneEffects"
        visible: deviceMenu.withEffects && deviceMenu.controls !== null && deviceMenu.controls.offersEffects
        height: visible ? implicitHeight : 0
        text: "Effets du micro…"
        icon.source: "qrc:/zelvochat/icons/sliders.svg"
        onTriggered: deviceMenu.controls.openEffects()
    }
    MenuSeparator {
        visible: deviceMenu.controls !== null && (deviceMenu.controls.offersMicrophoneRestart
                                                  || (deviceMenu.withEffects && deviceMenu.controls.offersEffects))
        height: visible ? implicitHeight : 0
    }
    // Only « Par défaut » listed: the machine has none to offer.
    MenuItem {
        objectName: "callDeviceNone"
        visible: deviceMenu.titles.length <= 1
        height: visible ? implicitHeight : 0
        enabled: false
        text: deviceMenu.camera ? "Aucune caméra détectée" : "Aucun micro détecté"
    }
    Instantiator {
        model: deviceMenu.titles
        delegate: MenuItem {
            required property string modelData
            required property int index

            objectName: "callDeviceChoice"
            checkable: true
            checked: index === deviceMenu.chosen // qmllint disable unqualified
            text: modelData
            Accessible.name: text
            onTriggered: {
                // The mark follows the stored choice, not the click's toggle.
                checked = Qt.binding(() => index === deviceMenu.chosen); // qmllint disable unqualified
                if (index === deviceMenu.chosen) // qmllint disable unqualified
                    return;
                if (deviceMenu.camera) // qmllint disable unqualified
                    deviceMenu.devices.chooseCallCamera(index); // qmllint disable unqualified
                else
                    deviceMenu.devices.chooseCallMicrophone(index); // qmllint disable unqualified
            }
        }
        onObjectAdded: (index, object) => deviceMenu.insertItem(index + deviceMenu.leadingEntries, object)
        onObjectRemoved: (index, object) => deviceMenu.removeItem(object)
    }
}
