import QtQuick
import QtQuick.Controls
import ZelvoChat

// "Compte et appareils": a new device joined to the account, this device's relay settings and
// the sign-out.
PreferencesPane {
    id: pane

    PreferencesSection {
        title: "Appareils"
        Button {
            objectName: "deviceLinkButton"
            visible: pane.preferences.offersDeviceLink
            text: "Associer un appareil…"
            onClicked: pane.preferences.openDeviceLink()
        }
        Button {
            objectName: "relaySetupButton"
            visible: pane.preferences.offersRelaySetup
            text: "Configuration du relais…"
            onClicked: pane.preferences.openRelaySetup()
        }
    }
    PreferencesSection {
        visible: pane.preferences.account !== null
        title: "Session"
        Loader {
            active: pane.preferences.account !== null
            sourceComponent: SignOutButton {
                content: pane.preferences.account // qmllint disable unqualified
            }
        }
    }
}
