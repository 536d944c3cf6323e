import QtQuick
import QtQuick.Controls
import ZelvoChat

// The preferences pane, until the preferences window lands: the stored switches with their values,
// the sign-out and the way back.
Column {
    id: preferences

    // None when the application runs without an account directory.
    required property WorkspaceContent content

    // Read when the pane shows, as the stored values stand then.
    property var inputs: preferences.content ? preferences.content.preferencesInputs() : ({})
    onVisibleChanged: if (preferences.visible && preferences.content)
                          preferences.inputs = preferences.content.preferencesInputs()

    spacing: 10

    Button {
        text: "Retour"
        onClicked: preferences.content.goBack()
    }
    Label {
        text: "Réglages"
        font.pixelSize: 22
        font.bold: true
    }
    Switch {
        text: "Aperçus des liens"
        checked: preferences.inputs["privacy.showLinkPreviews"] === true
        onToggled: preferences.content.setStoredSwitch("privacy.showLinkPreviews", checked)
    }
    Switch {
        text: "Accepter les wizz"
        checked: preferences.inputs["conversations.acceptWizz"] === true
        onToggled: preferences.content.setStoredSwitch("conversations.acceptWizz", checked)
    }
    Switch {
        text: "Transcrire les messages vocaux"
        checked: preferences.inputs["conversations.transcribeVoice"] === true
        onToggled: preferences.content.setStoredSwitch("conversations.transcribeVoice", checked)
    }
    Switch {
        text: "Texte des messages dans les notifications"
        checked: preferences.inputs["zelvochat.notifications.show-message-preview"] === true
        onToggled: preferences.content.setStoredSwitch("zelvochat.notifications.show-message-preview", checked)
    }
    Switch {
        text: "Son des notifications dans l’application"
        checked: preferences.inputs["zelvochat.notifications.foreground-sound"] === true
        onToggled: preferences.content.setStoredSwitch("zelvochat.notifications.foreground-sound", checked)
    }
    Button {
        objectName: "relaySetupButton"
        visible: preferences.content !== null && preferences.content.offersRelaySetup
        text: "Configuration du relais…"
        onClicked: preferences.content.openRelaySetup()
    }
    SignOutButton {
        content: preferences.content
    }

    // The relay set-up form, while the pane's content holds one open.
    Loader {
        id: relaySetupLoader
        readonly property SetupView form: preferences.content ? preferences.content.relaySetup : null
        onFormChanged: {
            if (relaySetupLoader.form)
                relaySetupLoader.setSource("RelaySetupSheet.qml", {"form": relaySetupLoader.form, "visible": true})
            else
                relaySetupLoader.source = ""
        }
    }
}
