import QtQuick
import QtQuick.Controls
import ZelvoChat

// The newcomer's form: a pseudonym and, on a device without an account, the relay's address.
Column {
    id: view

    required property OnboardingModel model

    spacing: Theme.spacingLarge
    width: 380

    Label {
        anchors.horizontalCenter: parent.horizontalCenter
        text: "Bienvenue sur ZelvoChat"
        font.pixelSize: 28
        font.bold: true
    }
    Label {
        anchors.horizontalCenter: parent.horizontalCenter
        text: "Choisis ton pseudo pour commencer."
    }
    TextField {
        objectName: "pseudoField"
        width: parent.width
        placeholderText: "Pseudo"
        text: view.model.pseudo
        onTextEdited: view.model.pseudo = text
        onAccepted: view.model.enroll()
    }
    TextField {
        objectName: "relayField"
        visible: view.model.choosesRelay
        width: parent.width
        placeholderText: "Adresse du relais"
        text: view.model.relay
        onTextEdited: view.model.relay = text
        onAccepted: view.model.enroll()
    }
    Label {
        visible: view.model.choosesRelay
        width: parent.width
        text: view.model.relayExample
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        opacity: 0.7
    }
    Button {
        anchors.horizontalCenter: parent.horizontalCenter
        text: "Commencer"
        enabled: view.model.canEnroll
        onClicked: view.model.enroll()
    }
    Label {
        visible: text !== ""
        width: parent.width
        text: view.model.error
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.error
    }
}
