import QtQuick
import QtQuick.Controls
import ZelvoChat

// The plain pane of a direct conversation: its messages, and a field that sends on Return.
Item {
    id: view

    required property DirectPaneModel model

    Label {
        id: title
        visible: view.model.open
        anchors.left: parent.left
        anchors.right: parent.right
        text: view.model.title
        textFormat: Text.PlainText
        font.bold: true
        font.pixelSize: 18
        elide: Text.ElideRight
    }
    ListView {
        id: transcript
        visible: view.model.open
        anchors.top: title.bottom
        anchors.bottom: composer.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 8
        clip: true
        spacing: 4
        model: view.model.messages
        onCountChanged: positionViewAtEnd()
        delegate: Label {
            required property string modelData
            width: ListView.view.width
            // A peer's text is shown as it was typed, never read as markup.
            text: modelData
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
        }
    }
    Label {
        visible: view.model.open && text !== ""
        anchors.bottom: composer.top
        anchors.left: parent.left
        text: view.model.error
        textFormat: Text.PlainText
        color: "#c5221f"
    }
    TextField {
        id: composer
        objectName: "composer"
        visible: view.model.open
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        placeholderText: "Écris un message"
        text: view.model.draft
        onTextEdited: view.model.draft = text
        onAccepted: view.model.send()
    }
}
