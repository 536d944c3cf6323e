pragma ComponentBehavior: Bound

import QtQml
import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import ZelvoChat

// The settings of one group, in the frame of every conversation's settings: its picture, name and
// member count, « Modifier » with the rename and the picture choices, then the participants, the
// conversation's lifetime, notifications and appearance, its security, the organisation and
// leaving. The dialogs (rename, leave, administrator transfer, removal, image file) follow the
// model's state.
Pane {
    id: view

    required property GroupManagementModel model
    // The group's level, the row of « Confidentialité et sécurité ».
    required property ConversationSecurityControl security
    // The group's own sounds, shown with its notifications when there is one.
    property ConversationSoundsSectionModel sounds: null
    // « Notifications et sons » and « Organisation », through the models a direct conversation's
    // settings use.
    required property ConversationNotificationSettingsModel notifications
    required property ConversationOrganizationSettingsModel organization

    padding: 0
    implicitWidth: 460
    implicitHeight: 540

    GroupSettingsFrame {
        id: frame
        anchors.fill: parent
        visible: view.model.hasGroup
        enabled: !view.model.busy
        management: view.model
        // « Réglages de la conversation » closes the panel, or the window it stands in.
        onGoBack: view.model.close()
        showsEditMenu: true
        editItems: [
            MenuItem {
                objectName: "groupRename"
                text: "Renommer la conversation…"
                icon.source: "qrc:/zelvochat/icons/pencil.svg"
                onTriggered: view.model.renaming = true
            },
            MenuItem {
                objectName: "groupChooseImage"
                visible: view.model.offersImageChoice
                height: visible ? implicitHeight : 0
                text: "Choisir une image…"
                icon.source: "qrc:/zelvochat/icons/photo.svg"
                onTriggered: imagePicker.open()
            },
            MenuItem {
                objectName: "groupRemoveImage"
                visible: view.model.offersImageRemoval
                height: visible ? implicitHeight : 0
                text: "Utiliser les avatars des membres"
                icon.source: "qrc:/zelvochat/icons/person-2.svg"
                onTriggered: view.model.removeImage()
            }
        ]

        SettingsSection {
            title: "Participants"
            Layout.leftMargin: 0
            Layout.rightMargin: 0
            Repeater {
                model: view.model.participants.rows
                delegate: RowLayout {
                    id: memberRow
                    required property groupMemberRow row
                    objectName: "groupMember"
                    Layout.fillWidth: true
                    Layout.leftMargin: Theme.spacingLarge
                    Layout.rightMargin: Theme.spacingLarge
                    spacing: Theme.spacingLarge
                    ConversationParticipantIdentity {
                        name: memberRow.row.name
                        pseudoLabel: memberRow.row.pseudoLabel
                        picture: memberRow.row.avatar
                    }
                    Item { Layout.fillWidth: true }
                    Label {
                        visible: memberRow.row.roleText !== ""
                        text: memberRow.row.roleText
                        font.pixelSize: memberRow.row.roleIsAdmin ? Theme.fontBody : Theme.fontCaption
                        opacity: 0.6
                    }
                    ToolButton {
                        id: adminButton
                        visible: memberRow.row.offersAdmin
                        text: "Nommer admin"
                        Accessible.name: memberRow.row.adminLabel
                        PlainToolTip {
                            visible: adminButton.hovered
                            text: memberRow.row.adminLabel
                        }
                        onClicked: view.model.participants.proposeAdmin(memberRow.row.id)
                    }
                    ToolButton {
                        id: removeButton
                        visible: memberRow.row.offersRemoval
                        text: "−"
                        Accessible.name: memberRow.row.removeLabel
                        PlainToolTip {
                            visible: removeButton.hovered
                            text: memberRow.row.removeLabel
                        }
                        onClicked: view.model.participants.askRemoval(memberRow.row.id)
                    }
                }
            }
            ConversationSettingRow {
                id: addButton
                objectName: "groupAddParticipant"
                visible: view.model.adding.offered
                title: "Ajouter un participant"
                symbol: "qrc:/zelvochat/icons/person-badge-plus.svg"
                tint: Theme.accent
                onClicked: view.model.adding.open()

                Popup {
                    objectName: "groupAddPopover"
                    y: addButton.height
                    width: 304
                    padding: Theme.spacingWide
                    // Two pages share the frame: it takes the height of the one shown.
                    contentHeight: view.model.adding.chosen ? chosenPage.implicitHeight : candidatesPage.implicitHeight
                    // Opened and closed by the model's state; a binding of visible would break at the first close.
                    readonly property bool wanted: view.model.adding.showing
                    onWantedChanged: wanted ? open() : close()
                    onClosed: view.model.adding.close()

                    ColumnLayout {
                        id: candidatesPage
                        visible: !view.model.adding.chosen
                        width: parent.width
                        spacing: Theme.spacingMedium
                        Label {
                            text: "Ajouter un participant"
                            font.bold: true
                            Accessible.role: Accessible.Heading
                        }
                        Label {
                            visible: view.model.adding.candidatesMessage !== ""
                            text: view.model.adding.candidatesMessage
                            opacity: 0.6
                        }
                        ListView {
                            id: candidateList
                            visible: view.model.adding.candidatesMessage === ""
                            Layout.fillWidth: true
                            implicitHeight: Math.min(216, contentHeight)
                            clip: true
                            model: view.model.adding.candidates
                            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                            delegate: ItemDelegate {
                                id: candidate
                                required property groupMemberRow row
                                objectName: "groupCandidate"
                                width: candidateList.width
                                Accessible.name: candidate.row.addLabel
                                PlainToolTip {
                                    visible: candidate.hovered
                                    text: candidate.row.addLabel
                                }
                                onClicked: view.model.adding.pick(candidate.row.id)
                                contentItem: RowLayout {
                                    spacing: Theme.spacingLarge
                                    ConversationParticipantIdentity {
                                        name: candidate.row.name
                                        pseudoLabel: candidate.row.pseudoLabel
                                        picture: candidate.row.avatar
                                    }
                                    Item { Layout.fillWidth: true; Layout.minimumWidth: 8 }
                                    Label { text: "+"; color: view.palette.highlight; Accessible.ignored: true }
                                }
                            }
                        }
                    }
                    ColumnLayout {
                        id: chosenPage
                        visible: view.model.adding.chosen
                        width: parent.width
                        spacing: Theme.spacingWide
                        Label {
                            text: view.model.adding.title
                            textFormat: Text.PlainText
                            font.bold: true
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                        }
                        RowLayout {
                            Accessible.name: "Type de participant"
                            spacing: 0
                            Button {
                                objectName: "groupAddPermanent"
                                text: "Permanent"
                                checkable: true
                                checked: !view.model.adding.temporary
                                onClicked: view.model.adding.temporary = false
                            }
                            Button {
                                objectName: "groupAddTemporary"
                                text: "Temporaire"
                                checkable: true
                                checked: view.model.adding.temporary
                                onClicked: view.model.adding.temporary = true
                            }
                        }
                        CheckBox {
                            id: shareHistory
                            objectName: "groupAddShareHistory"
                            Layout.fillWidth: true
                            text: "Lui permettre de voir l’historique de la conversation"
                            checked: view.model.adding.shareHistory
                            onToggled: view.model.adding.shareHistory = checked
                            // The text wraps inside the frame instead of running past it.
                            contentItem: Label {
                                leftPadding: shareHistory.indicator ? shareHistory.indicator.width + shareHistory.spacing : 0
                                text: shareHistory.text
                                wrapMode: Text.Wrap
                                verticalAlignment: Text.AlignVCenter
                            }
                        }
                        Label {
                            visible: view.model.adding.shareHistory
                            text: "Les contenus encore disponibles dans ton historique seront partagés."
                            wrapMode: Text.Wrap
                            Layout.fillWidth: true
                            font.pixelSize: Theme.fontSmall
                            opacity: 0.6
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            Button {
                                text: "Retour"
                                onClicked: view.model.adding.backToCandidates()
                            }
                            Item { Layout.fillWidth: true }
                            Button {
                                objectName: "groupAddConfirm"
                                text: "Ajouter"
                                highlighted: true
                                onClicked: view.model.adding.add()
                            }
                        }
                    }
                }
            }
        }

        SettingsSection {
            title: "Conversation"
            Layout.leftMargin: 0
            Layout.rightMargin: 0
            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 11
                Layout.rightMargin: 11
                Label { text: "Durée des messages" }
                Item { Layout.fillWidth: true }
                Label {
                    objectName: "groupDuration"
                    visible: !view.model.duration.canChange
                    text: view.model.duration.text
                }
                ComboBox {
                    objectName: "groupDurationChoice"
                    visible: view.model.duration.canChange
                    model: view.model.duration.choices
                    currentIndex: view.model.duration.index
                    onActivated: index => view.model.duration.choose(index)
                }
            }
            // « Notifications et sons »: its sheet holds the mute and the group's sounds.
            ConversationNotificationSettings {
                Layout.fillWidth: true
                settings: view.notifications
                sounds: view.sounds
            }
            // « Couleurs et fond d’écran »: its page takes the settings' place in the side panel.
            ConversationSettingRow {
                objectName: "groupAppearanceRow"
                title: "Couleurs et fond d’écran"
                symbol: "qrc:/zelvochat/icons/paintpalette.svg"
                leadsOn: true
                onClicked: view.model.openAppearance()
            }
        }

        SettingsSection {
            title: "Confidentialité et sécurité"
            Layout.leftMargin: 0
            Layout.rightMargin: 0
            // The group's level; pressed, the sheet of its members' identities.
            ConversationSecurityControlRow {
                Layout.fillWidth: true
                security: view.security
            }
        }

        SettingsSection {
            title: "Organisation"
            Layout.leftMargin: 0
            Layout.rightMargin: 0
            ConversationOrganizationSettings {
                Layout.fillWidth: true
                settings: view.organization
                destructive: false
            }
        }

        SettingsSection {
            Layout.leftMargin: 0
            Layout.rightMargin: 0
            ConversationSettingRow {
                objectName: "groupLeave"
                title: "Quitter le groupe…"
                symbol: "qrc:/zelvochat/icons/rectangle-portrait-and-arrow-right.svg"
                tint: Theme.error
                destructive: true
                onClicked: view.model.leaving = true
            }
            ConversationSettingRow {
                objectName: "groupDelete"
                title: "Supprimer la conversation…"
                symbol: "qrc:/zelvochat/icons/trash.svg"
                tint: Theme.error
                destructive: true
                onClicked: view.model.deleting = true
            }
            Label {
                objectName: "groupSettingsError"
                visible: view.model.error !== ""
                Layout.fillWidth: true
                Layout.margins: Theme.spacingMedium
                text: view.model.error
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.fontCaption
                color: Theme.error
            }
        }
    }

    FileDialog {
        id: imagePicker
        title: "Choisir une image…"
        currentFolder: view.model.chooserFolder
        nameFilters: ["Images (*.jpg *.jpeg *.png *.webp *.gif *.bmp)"]
        onAccepted: view.model.chooseImage(selectedFile)
    }

    Dialog {
        objectName: "groupRenameSheet"
        anchors.centerIn: parent
        width: 440
        modal: true
        padding: Theme.spacingSection
        // Opened and closed by the model's state; a binding of visible would break at the first close.
        readonly property bool wanted: view.model.renaming
        onWantedChanged: wanted ? open() : close()
        // While a name is being saved the sheet stays until it is.
        closePolicy: view.model.renameSheet !== null && view.model.renameSheet.saving ? Popup.NoAutoClose
                                                                                      : Popup.CloseOnEscape
        onClosed: view.model.renaming = false
        // Each opening gets the sheet's fresh model.
        Loader {
            id: renameLoader
            width: parent.width
            readonly property ConversationRenameModel current: view.model.renameSheet
            onCurrentChanged: current ? setSource("ConversationRenameView.qml", {"rename": current}) : setSource("")
        }
        Connections {
            target: renameLoader.item
            ignoreUnknownSignals: true
            function onCancelled() { view.model.renaming = false }
        }
    }

    Dialog {
        objectName: "groupSecuritySheet"
        anchors.centerIn: parent
        width: 360
        modal: true
        // Opened and closed by the model's state; a binding of visible would break at the first close.
        readonly property bool wanted: view.model.security.showing
        onWantedChanged: wanted ? open() : close()
        title: "Confidentialité et sécurité"
        onClosed: view.model.security.showing = false
        ColumnLayout {
            width: parent.width
            spacing: Theme.spacingMedium
            Label {
                text: view.model.security.levelText
                font.bold: true
                color: view.model.security.alert ? Theme.error : view.palette.windowText
            }
            Repeater {
                model: view.model.security.rows
                delegate: RowLayout {
                    id: securityMember
                    required property groupSecurityRow modelData
                    objectName: "groupSecurityMember"
                    Layout.fillWidth: true
                    spacing: Theme.spacing
                    Label {
                        objectName: "groupSecurityMemberName"
                        Layout.fillWidth: true
                        text: securityMember.modelData.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                    }
                    Label {
                        objectName: "groupSecurityMemberState"
                        text: securityMember.modelData.identityText
                        color: securityMember.modelData.alert ? Theme.error : view.palette.windowText
                        opacity: securityMember.modelData.alert ? 1 : 0.6
                    }
                }
            }
        }
        footer: DialogButtonBox {
            Button {
                text: "OK"
                onClicked: view.model.security.showing = false
            }
        }
    }

    Dialog {
        objectName: "groupDeleteConfirmation"
        anchors.centerIn: parent
        modal: true
        // Opened and closed by the model's state; a binding of visible would break at the first close.
        readonly property bool wanted: view.model.deleting
        onWantedChanged: wanted ? open() : close()
        title: "Supprimer la conversation ?"
        onRejected: view.model.deleting = false
        footer: DialogButtonBox {
            Button {
                text: "Annuler"
                onClicked: view.model.deleting = false
            }
            Button {
                objectName: "groupDeleteButton"
                text: "Supprimer la conversation"
                palette.buttonText: Theme.error
                onClicked: view.model.deleteHistory()
            }
        }
    }

    Dialog {
        objectName: "groupLeaveConfirmation"
        anchors.centerIn: parent
        modal: true
        // Opened and closed by the model's state; a binding of visible would break at the first close.
        readonly property bool wanted: view.model.leaving
        onWantedChanged: wanted ? open() : close()
        title: "Quitter le groupe ?"
        onRejected: view.model.leaving = false
        footer: DialogButtonBox {
            Button {
                objectName: "groupLeaveButton"
                text: "Quitter"
                palette.buttonText: Theme.error
                onClicked: view.model.confirmLeave()
            }
        }
    }

    Dialog {
        objectName: "groupTransferAlert"
        anchors.centerIn: parent
        width: 360
        modal: true
        // Opened and closed by the model's state; a binding of visible would break at the first close.
        readonly property bool wanted: view.model.participants.showsTransfer
        onWantedChanged: wanted ? open() : close()
        title: "Transférer le rôle d’administrateur ?"
        onRejected: view.model.participants.cancelTransfer()
        Label {
            width: parent.width
            text: view.model.participants.transferMessage
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
        }
        footer: DialogButtonBox {
            Button {
                text: "Annuler"
                onClicked: view.model.participants.cancelTransfer()
            }
            Button {
                objectName: "groupTransferButton"
                text: "Transférer"
                onClicked: view.model.participants.confirmTransfer()
            }
        }
    }

    Dialog {
        objectName: "groupRemovalConfirmation"
        anchors.centerIn: parent
        modal: true
        // Opened and closed by the model's state; a binding of visible would break at the first close.
        readonly property bool wanted: view.model.participants.showsRemoval
        onWantedChanged: wanted ? open() : close()
        title: "Retirer ce membre ?"
        onRejected: view.model.participants.cancelRemoval()
        footer: DialogButtonBox {
            Button {
                id: removalButton
                objectName: "groupRemovalButton"
                text: view.model.participants.removalButtonText
                palette.buttonText: Theme.error
                // The member's name as the group stores it: plain text.
                contentItem: Label {
                    text: removalButton.text
                    textFormat: Text.PlainText
                    color: Theme.error
                    horizontalAlignment: Text.AlignHCenter
                }
                onClicked: view.model.participants.confirmRemoval()
            }
        }
    }
}
