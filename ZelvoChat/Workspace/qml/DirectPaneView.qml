import QtQuick
import QtQuick.Controls
import ZelvoChat

// The plain pane of a direct conversation: its messages, and a field that sends on Return.
Item {
    id: view

    required property DirectPaneModel model
    // The header's wizz button; none where the pane shows without one.
    property WizzButtonModel wizz: null

    Label {
        id: title
        visible: view.model.open
        anchors.left: parent.left
        anchors.right: wizzButton.visible ? wizzButton.left : parent.right
        text: view.model.title
        textFormat: Text.PlainText
        font.bold: true
        font.pixelSize: 18
        elide: Text.ElideRight
    }
    WizzButton {
        id: wizzButton
        visible: view.model.open && view.wizz !== null
        anchors.right: parent.right
        anchors.verticalCenter: title.verticalCenter
        model: view.wizz
    }
    ListView {
        id: transcript
        objectName: "transcript"
        visible: view.model.open
        anchors.top: title.bottom
        anchors.bottom: composer.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 8
        clip: true
        spacing: 4
        model: view.model.transcript

        // New messages bring the view to the end; an earlier page that comes in at the top, once
        // the view reaches it, leaves the view where it is.
        property bool keepsPosition: false
        onCountChanged: if (!keepsPosition) positionViewAtEnd()
        onAtYBeginningChanged: {
            if (!atYBeginning)
                return
            keepsPosition = true
            view.model.transcript?.showEarlier()
            keepsPosition = false
        }

        delegate: Item {
            id: row
            required property string authorName
            required property string text
            width: ListView.view.width
            height: line.implicitHeight
            Label {
                id: line
                width: row.width
                // A peer's text is shown as it was typed, never read as markup.
                text: row.authorName + " : " + row.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
            }
        }
    }
    Label {
        visible: view.model.showsError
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
        anchors.right: retry.visible ? retry.left : parent.right
        placeholderText: "Écris un message"
        // A text the relay could not take stays as it is until it goes out.
        readOnly: view.model.locked
        text: view.model.draft
        onTextEdited: view.model.draft = text
        onAccepted: view.model.send()
    }
    Button {
        id: retry
        objectName: "retrySend"
        visible: view.model.open && view.model.locked
        anchors.bottom: parent.bottom
        anchors.right: parent.right
        text: "Réessayer"
        enabled: !view.model.sending
        onClicked: view.model.send()
    }
}
