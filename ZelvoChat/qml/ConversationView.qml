import QtQuick
import QtQuick.Controls

// The pane of a direct conversation, until the pane itself lands: its title and the state that
// decides its header.
Column {
    id: pane

    // The detail host's record of the conversation (kind "direct").
    required property var detail

    spacing: 8

    Label {
        text: pane.detail.title !== undefined ? pane.detail.title : ""
        textFormat: Text.PlainText
        font.pixelSize: 20
        font.bold: true
    }
    Label {
        visible: pane.detail.participants !== undefined && pane.detail.participants !== null
        text: pane.detail.participants ? "En appel avec " + pane.detail.participants : ""
        textFormat: Text.PlainText
    }
    Label {
        visible: pane.detail.stopped === true
        text: "Cette conversation est arrêtée."
    }
}
