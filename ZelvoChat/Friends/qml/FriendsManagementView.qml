pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// The account's friends, to remove after a confirmation, and the accounts it blocked, to unblock.
// The rows come and go with the directory's data: a positioner holds them, not a layout.
Column {
    id: panel

    required property FriendsManagementModel model

    spacing: Theme.spacingMedium
    Component.onCompleted: model.appeared()
    Component.onDestruction: model.disappeared()

    Button {
        text: "Ajouter un ami"
        onClicked: panel.model.addFriend()
    }
    Label {
        visible: panel.model.error !== ""
        width: panel.width
        text: panel.model.error
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.fontCaption
        color: Theme.error
    }

    Label {
        text: "Amis"
        font.bold: true
    }
    Label {
        visible: panel.model.friends.length === 0
        text: "Aucun ami"
        opacity: 0.6
    }
    Repeater {
        model: panel.model.friends
        delegate: RowLayout {
            id: friendLine
            required property friendRow modelData
            required property int index
            width: panel.width
            spacing: Theme.spacingMedium
            ProfileAvatar {
                picture: friendLine.modelData.avatar
                size: 32
            }
            Label {
                text: friendLine.modelData.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
            }
            Label {
                Layout.fillWidth: true
                visible: friendLine.modelData.handle !== ""
                text: friendLine.modelData.handle
                textFormat: Text.PlainText
                font.pixelSize: Theme.fontCaption
                opacity: 0.6
                elide: Text.ElideRight
            }
            Button {
                text: "🗑"
                flat: true
                enabled: !panel.model.busy
                Accessible.name: friendLine.modelData.removeLabel
                onClicked: panel.model.askRemoval(friendLine.index)
            }
        }
    }

    Label {
        text: "Comptes bloqués"
        font.bold: true
    }
    Label {
        visible: panel.model.blocked.length === 0
        text: "Aucun compte bloqué"
        opacity: 0.6
    }
    Repeater {
        model: panel.model.blocked
        delegate: RowLayout {
            id: blockedLine
            required property blockedRow modelData
            required property int index
            width: panel.width
            Label {
                Layout.fillWidth: true
                text: blockedLine.modelData.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
            }
            Button {
                text: "Débloquer"
                enabled: !panel.model.busy
                onClicked: panel.model.unblock(blockedLine.index)
            }
        }
    }

    Dialog {
        objectName: "removalConfirmation"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        visible: panel.model.confirmsRemoval
        title: "Retirer cet ami ?"
        onClosed: panel.model.closeRemoval()
        Column {
            spacing: Theme.spacing
            Label {
                text: "L’historique de la conversation reste disponible dans les archives."
                wrapMode: Text.Wrap
            }
            Button {
                id: removalButton
                objectName: "confirmRemoval"
                text: panel.model.removalTitle
                // The title names the friend as its profile does: never read as markup.
                contentItem: Label {
                    text: removalButton.text
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                }
                onClicked: panel.model.confirmRemoval()
            }
            Button {
                objectName: "cancelRemoval"
                text: "Annuler"
                onClicked: panel.model.closeRemoval()
            }
        }
    }
}
