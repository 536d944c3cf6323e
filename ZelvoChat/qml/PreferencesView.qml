import QtQuick
import QtQuick.Controls
import ZelvoChat

// The preferences pane, until the preferences window lands: the stored inputs with their values,
// the sign-out and the way back.
Column {
    id: preferences

    required property WorkspaceContent content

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
    SignOutButton {
        content: preferences.content
    }
}
