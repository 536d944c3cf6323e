pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import ZelvoChat

// The friends window: adding a friend (pseudonym, link, QR code of an image) or being added (the
// own invitation), then the requests that came in, the ones sent and the suggested accounts.
ScrollView {
    id: view

    required property FriendsSheetModel model

    implicitWidth: 430
    implicitHeight: Math.max(300, column.implicitHeight)
    contentWidth: availableWidth
    clip: true

    // The rows come and go with the directory's data: a positioner holds them, not a layout.
    Column {
        id: column
        width: view.availableWidth
        spacing: Theme.spacingMedium

        // The segmented control "Mode d’invitation": the chosen segment is the dark one.
        RowLayout {
            objectName: "friendsMode"
            width: column.width
            spacing: 0
            Accessible.name: "Mode d’invitation"
            Button {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                text: "Ajouter un ami"
                highlighted: !view.model.sharing
                onClicked: view.model.sharing = false
            }
            Button {
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                text: "Me faire ajouter"
                highlighted: view.model.sharing
                onClicked: view.model.sharing = true
            }
        }

        // Adding a friend.
        ColumnLayout {
            visible: !view.model.sharing
            width: column.width
            spacing: Theme.spacingCompact
            TextField {
                objectName: "friendsAddField"
                Layout.fillWidth: true
                placeholderText: "Pseudo ou lien d’invitation"
                inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                enabled: !view.model.busy
                text: view.model.addText
                onTextEdited: view.model.editAddText(text)
                onAccepted: view.model.sendRequest()
            }
            Button {
                objectName: "friendsSend"
                Layout.fillWidth: true
                text: "Envoyer une ZelvoQuest"
                highlighted: true
                enabled: view.model.sendEnabled
                onClicked: view.model.sendRequest()
            }
            Button {
                Layout.fillWidth: true
                text: "Lire un QR code depuis une image…"
                flat: true
                enabled: !view.model.busy
                onClicked: imageChooser.open()
            }
        }

        // Being added: the own invitation.
        ColumnLayout {
            visible: view.model.sharing
            width: column.width
            spacing: Theme.spacingCompact
            Label {
                text: "Mon invitation"
                font.bold: true
            }
            Button {
                visible: view.model.ownInvitation.showsConfigureProfile
                text: "Configurer mon profil"
                onClicked: view.model.openProfile()
            }
            ColumnLayout {
                visible: !view.model.ownInvitation.showsConfigureProfile
                Layout.fillWidth: true
                spacing: Theme.spacingCompact
                RowLayout {
                    Layout.fillWidth: true
                    Label {
                        Layout.fillWidth: true
                        text: "Mon pseudo"
                    }
                    Label {
                        text: view.model.ownInvitation.ownHandle
                        textFormat: Text.PlainText
                        opacity: 0.7
                    }
                }
                Rectangle {
                    objectName: "ownQrCode"
                    visible: view.model.ownInvitation.showsQrCode
                    Layout.alignment: Qt.AlignHCenter
                    width: 132
                    height: 132
                    radius: Theme.radiusSmall
                    color: Theme.onFill
                    Accessible.name: "QR code d’invitation ZelvoChat"
                    Image {
                        anchors.centerIn: parent
                        width: 116
                        height: 116
                        smooth: false
                        source: view.model.ownInvitation.ownQrCode
                    }
                }
                RowLayout {
                    visible: view.model.ownInvitation.showsPreparing
                    Layout.alignment: Qt.AlignHCenter
                    BusyIndicator {
                        running: view.model.ownInvitation.showsPreparing
                        implicitWidth: 24
                        implicitHeight: 24
                    }
                    Label {
                        text: "Préparation de ton invitation…"
                    }
                }
                Button {
                    visible: view.model.ownInvitation.showsShowQrButton
                    Layout.alignment: Qt.AlignHCenter
                    text: "Afficher mon QR code"
                    enabled: view.model.ownInvitation.invitationsAllowed
                    onClicked: view.model.ownInvitation.prepareOwnInvitation()
                }
                RowLayout {
                    Layout.alignment: Qt.AlignHCenter
                    Button {
                        text: "Copier mon lien"
                        flat: true
                        enabled: view.model.ownInvitation.copyLinkEnabled
                        onClicked: view.model.ownInvitation.copyOwnLink()
                    }
                    Button {
                        text: "Copier mon @"
                        flat: true
                        onClicked: view.model.ownInvitation.copyOwnPseudo()
                    }
                }
                Label {
                    Layout.fillWidth: true
                    text: "Montre ton QR code ou partage ton lien. ZelvoChat pourra vérifier ta clé sur l’appareil qui l’ouvre."
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.fontCaption
                    opacity: 0.6
                }
            }
        }

        Label {
            objectName: "friendsFeedback"
            visible: text !== ""
            width: column.width
            text: view.model.status
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.fontCaption
            opacity: 0.7
        }
        Label {
            objectName: "friendsError"
            visible: text !== ""
            width: column.width
            text: view.model.error
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.fontCaption
            color: Theme.error
        }

        FriendRequestsSection {
            width: column.width
            model: view.model.requests
        }

        Label {
            visible: view.model.sentRows.length > 0
            text: "ZelvoQuests envoyées"
            font.bold: true
        }
        Repeater {
            model: view.model.sentRows
            delegate: RowLayout {
                id: sentRow
                required property sentRequestRow modelData
                width: column.width
                Label {
                    Layout.fillWidth: true
                    text: sentRow.modelData.label
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                }
                Label {
                    text: sentRow.modelData.value
                    opacity: 0.6
                }
            }
        }

        Label {
            visible: view.model.suggestionRows.length > 0
            text: "ZelvoPopulo"
            font.bold: true
        }
        Repeater {
            model: view.model.suggestionRows
            delegate: RowLayout {
                id: suggestion
                required property suggestionRow modelData
                required property int index
                width: column.width
                ProfileAvatar {
                    picture: suggestion.modelData.avatar
                    size: 34
                }
                Label {
                    Layout.fillWidth: true
                    text: suggestion.modelData.handle
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                }
                Button {
                    text: "Ajouter"
                    enabled: !view.model.busy
                    onClicked: view.model.addSuggestion(suggestion.index)
                }
            }
        }
    }

    FileDialog {
        id: imageChooser
        title: "Lire un QR code depuis une image…"
        fileMode: FileDialog.OpenFile
        currentFolder: view.model.chooserFolder
        nameFilters: ["Images (*.png *.jpg *.jpeg *.bmp *.gif *.webp)"]
        onAccepted: view.model.readInvitationQRCode(selectedFile)
    }
}
