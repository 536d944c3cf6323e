import QtQuick
import QtQuick.Controls
import ZelvoChat

// The preferences pane, until the preferences window lands: the stored switches with their values,
// the sign-out and the way back.
Column {
    id: preferences

    required property PreferencesModel model
    // The friends and blocked accounts; none without an account directory.
    property FriendsManagementModel friendsManagement: null

    spacing: Theme.spacingMedium

    Button {
        text: "Retour"
        onClicked: preferences.model.goBack()
    }
    Label {
        text: "Réglages"
        font.pixelSize: Theme.fontHeadline
        font.bold: true
    }
    // First, where the pane shows it whatever the window's height.
    Button {
        objectName: "deviceLinkButton"
        visible: preferences.model.offersDeviceLink
        text: "Associer un appareil…"
        onClicked: preferences.model.openDeviceLink()
    }
    Switch {
        text: "Aperçus des liens"
        checked: preferences.model.showLinkPreviews
        onToggled: preferences.model.showLinkPreviews = checked
    }
    Switch {
        text: "Accepter les wizz"
        checked: preferences.model.acceptWizz
        onToggled: preferences.model.acceptWizz = checked
    }
    Switch {
        text: "Transcrire les messages vocaux"
        checked: preferences.model.automaticVoiceTranscription
        onToggled: preferences.model.automaticVoiceTranscription = checked
    }
    Switch {
        text: "Texte des messages dans les notifications"
        checked: preferences.model.showMessagePreview
        onToggled: preferences.model.showMessagePreview = checked
    }
    Switch {
        text: "Son des notifications dans l’application"
        checked: preferences.model.foregroundSound
        onToggled: preferences.model.foregroundSound = checked
    }
    Row {
        visible: preferences.model.offersNoiseReduction
        spacing: Theme.spacingSmall

        Label {
            anchors.verticalCenter: parent.verticalCenter
            text: "Réduction du bruit du micro"
        }
        ComboBox {
            objectName: "noiseReductionPicker"
            model: preferences.model.noiseReductionTitles
            currentIndex: preferences.model.noiseReduction
            onActivated: index => preferences.model.setNoiseReduction(index)
        }
    }
    DownloadSettingsView {
        objectName: "downloadSettings"
        width: preferences.width
        model: preferences.model.downloads
    }
    Button {
        objectName: "relaySetupButton"
        visible: preferences.model.offersRelaySetup
        text: "Configuration du relais…"
        onClicked: preferences.model.openRelaySetup()
    }
    SignOutButton {
        content: preferences.model.account
    }

    // The friends category: built while the pane shows, so that each showing reads the account
    // again.
    Loader {
        objectName: "friendsManagement"
        width: preferences.width
        active: preferences.visible && preferences.friendsManagement !== null
        Component.onCompleted: {
            if (preferences.friendsManagement)
                setSource("FriendsManagementView.qml", {"model": preferences.friendsManagement})
        }
    }

    // The sound page, last until the preferences window gives each category its own pane.
    SoundSettingsView {
        objectName: "soundSettings"
        width: preferences.width
        visible: preferences.visible
        model: preferences.model.sounds
    }

    // The relay set-up form, while the pane holds one open.
    Loader {
        id: relaySetupLoader
        readonly property SetupView form: preferences.model.relaySetup
        onFormChanged: {
            if (relaySetupLoader.form)
                relaySetupLoader.setSource("RelaySetupSheet.qml", {"form": relaySetupLoader.form, "visible": true})
            else
                relaySetupLoader.source = ""
        }
    }
}
