import QtQuick
import QtQuick.Controls
import ZelvoChat

// "Compte et appareils", by how far this device is set up: a hint before it has its identity, the
// manual set-up before it has an account, then the account's rows and the sign-out in a section
// of its own.
PreferencesPane {
    id: pane

    readonly property AccountPanePreferences account: pane.preferences.accountPane

    Component.onCompleted: pane.account.active = true
    Component.onDestruction: pane.account.active = false

    Label {
        objectName: "accountSetupHint"
        visible: pane.account.needsIdentity
        text: "Ouvre ZelvoChat pour configurer ton compte."
        opacity: 0.7
    }
    Button {
        objectName: "configureDeviceManually"
        visible: pane.account.needsAccount
        text: "Configurer un appareil manuellement…"
        onClicked: pane.preferences.deviceSetup.configureDeviceManually()
    }

    AccountDevicesSection {
        visible: pane.account.showsAccount
        devices: pane.account.devices
    }
    PreferencesSection {
        visible: pane.account.showsAccount
        Button {
            objectName: "recoveryKeyButton"
            visible: pane.account.offersRecoveryKey
            text: "Clé de récupération…"
            onClicked: pane.account.openRecoveryKey()
        }
        Button {
            objectName: "deviceLinkButton"
            visible: pane.preferences.deviceSetup.offersDeviceLink
            text: "Associer un autre appareil…"
            onClicked: pane.preferences.deviceSetup.openDeviceLink()
        }
        WebVaultApprovalEntry {
            model: pane.account.webVault
        }
        Button {
            objectName: "webVaultButton"
            visible: pane.account.offersWebVault
            text: "Déverrouiller le coffre web…"
            onClicked: pane.account.openWebVaultApproval()
        }
    }
    PreferencesSection {
        visible: pane.account.showsAccount && pane.preferences.account !== null
        Loader {
            active: pane.preferences.account !== null
            sourceComponent: SignOutButton {
                content: pane.preferences.account as WorkspaceContent // qmllint disable unqualified
            }
        }
    }
}
