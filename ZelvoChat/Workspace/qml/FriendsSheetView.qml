pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import ZelvoChat

// The rail's friends popover: a quick search by pseudonym, the requests to answer, the way to the
// friends window and the contacts, whose conversation opens in the pane on a click.
Column {
    id: view

    required property FriendsSheetModel model
    required property DirectPaneModel pane

    spacing: 8

    Label {
        text: "Amis"
        font.bold: true
        font.pixelSize: 18
    }
    Row {
        spacing: 6
        TextField {
            width: view.width - searchButton.width - 6
            placeholderText: "Pseudo à chercher"
            text: view.model.query
            onTextEdited: view.model.query = text
            onAccepted: view.model.search()
        }
        Button {
            id: searchButton
            text: "Chercher"
            enabled: !view.model.busy
            onClicked: view.model.search()
        }
    }
    Repeater {
        model: view.model.results
        delegate: Row {
            id: resultRow
            required property string modelData
            required property int index
            spacing: 6
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: resultRow.modelData
                textFormat: Text.PlainText
            }
            Button {
                text: "Demander"
                enabled: !view.model.busy
                onClicked: view.model.request(resultRow.index)
            }
        }
    }
    FriendRequestsSection {
        width: view.width
        model: view.model.railRequests
    }
    // Links, QR codes, the own invitation and the suggestions are in the friends window.
    Button {
        text: "Ajouter un ami…"
        onClicked: view.model.openWindow()
    }
    Label {
        visible: text !== ""
        width: view.width
        text: view.model.status
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
    }
    Label {
        visible: text !== ""
        width: view.width
        text: view.model.error
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: "#c5221f"
    }
    Label {
        text: "Conversations"
        font.bold: true
    }
    Repeater {
        model: view.model.contacts
        delegate: ItemDelegate {
            id: contactRow
            required property string modelData
            required property int index
            width: view.width
            text: modelData
            // A contact's name comes from outside: never read as markup.
            contentItem: Label {
                text: contactRow.text
                textFormat: Text.PlainText
                elide: Text.ElideRight
            }
            onClicked: view.pane.openContact(contactRow.index)
        }
    }
}
