import QtQuick
import QtQuick.Controls
import ZelvoChat

// The pane of a direct conversation, until the pane itself lands: its title and the state that
// decides its header.
Column {
    id: pane

    required property ConversationViewModel model

    spacing: 8

    Label {
        text: pane.model.title
        textFormat: Text.PlainText
        font.pixelSize: 20
        font.bold: true
    }
    Label {
        visible: pane.model.showsParticipants
        text: "En appel avec " + pane.model.participants
        textFormat: Text.PlainText
    }
    Label {
        visible: pane.model.stopped
        text: "Cette conversation est arrêtée."
    }
}
