import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// The guests panel of this device's call: who was brought in, the contacts to invite, and the
// meeting link.
Pane {
    id: panel

    required property CallGuestsPanelModel model

    objectName: "callGuestsPanel"
    visible: panel.model.open
    padding: 12
    implicitWidth: 380

    background: Rectangle {
        radius: 10
        color: panel.palette.base
        border.color: Qt.rgba(0.5, 0.5, 0.5, 0.4)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 8

        Label {
            text: "Invités"
            font.weight: Font.DemiBold
        }
        Label {
            visible: panel.model.showsNoGuest
            text: "Personne n’a encore été invité."
            opacity: 0.7
        }
        // A column, not the layout itself: the rows come and go with the model.
        Column {
            Layout.fillWidth: true
            spacing: 8

            Repeater {
                model: panel.model.guests
                delegate: RowLayout {
                    id: guest

                    required property string key
                    required property string text
                    required property string detail

                    objectName: "guestRow"
                    width: panel.availableWidth // qmllint disable unqualified
                    Label {
                        Layout.fillWidth: true
                        text: guest.text
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                    }
                    Label {
                        text: guest.detail
                        opacity: 0.7
                    }
                    Button {
                        text: "Retirer"
                        onClicked: panel.model.remove(guest.key) // qmllint disable unqualified
                    }
                }
            }
        }
        Label {
            visible: panel.model.participants.count > 0
            text: "Participants"
            font.weight: Font.DemiBold
        }
        // A column, not the layout itself: the rows come and go with the model.
        Column {
            Layout.fillWidth: true
            spacing: 8

            Repeater {
                model: panel.model.participants
                delegate: RowLayout {
                    id: participant

                    required property string key
                    required property string text
                    required property bool actionable

                    objectName: "participantRow"
                    width: panel.availableWidth // qmllint disable unqualified
                    Label {
                        Layout.fillWidth: true
                        text: participant.text
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                    }
                    // Asks first: an exclusion cuts the person off the meeting.
                    Button {
                        visible: participant.actionable
                        text: "Exclure"
                        Accessible.name: "Exclure " + participant.text
                        ToolTip.visible: hovered
                        ToolTip.text: "Exclure " + participant.text
                        onClicked: exclusion.ask(participant.key, participant.text) // qmllint disable unqualified
                    }
                }
            }
        }
        CallParticipantVolumes {
            Layout.fillWidth: true
            volumes: panel.model.volumes
        }
        Label {
            text: "Inviter un contact"
            font.weight: Font.DemiBold
        }
        Label {
            visible: panel.model.showsNoContact
            text: "Aucun contact à inviter."
            opacity: 0.7
        }
        // A column, not the layout itself: the rows come and go with the model.
        Column {
            Layout.fillWidth: true
            spacing: 8

            Repeater {
                model: panel.model.contacts
                delegate: RowLayout {
                    id: contact

                    required property string key
                    required property string text
                    required property string detail

                    objectName: "invitableContactRow"
                    width: panel.availableWidth // qmllint disable unqualified
                    Label {
                        Layout.fillWidth: true
                        text: contact.text
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                    }
                    Label {
                        text: contact.detail
                        opacity: 0.7
                    }
                    Button {
                        text: "Inviter"
                        onClicked: panel.model.invite(contact.key) // qmllint disable unqualified
                    }
                }
            }
        }
        Label {
            text: "Lien de réunion"
            font.weight: Font.DemiBold
        }
        TextField {
            visible: panel.model.showsLink
            Layout.fillWidth: true
            readOnly: true
            text: panel.model.link
        }
        RowLayout {
            Button {
                visible: !panel.model.showsLink
                enabled: panel.model.canCreateLink
                text: "Créer un lien de réunion"
                onClicked: panel.model.createLink() // qmllint disable unqualified
            }
            Button {
                visible: panel.model.showsLink
                text: panel.model.copyLinkTitle
                icon.source: panel.model.copiedLink ? "qrc:/zelvochat/icons/checkmark.svg" : ""
                onClicked: panel.model.copyLink() // qmllint disable unqualified
            }
            Button {
                visible: panel.model.showsLink
                text: "Révoquer le lien"
                onClicked: panel.model.revokeLink() // qmllint disable unqualified
            }
        }
        Label {
            visible: panel.model.error !== ""
            Layout.fillWidth: true
            text: panel.model.error
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.error
        }
    }

    // « Exclure … ? »: the exclusion runs only on its « Exclure »; « Annuler », Escape or a click
    // beside it forget the participant.
    Dialog {
        id: exclusion

        property string participantKey
        property string name

        function ask(key: string, shownName: string) {
            exclusion.participantKey = key;
            exclusion.name = shownName;
            exclusion.open();
        }

        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 360
        modal: true
        // The name is a peer's: plain text.
        header: Label {
            padding: 16
            bottomPadding: 0
            text: "Exclure " + exclusion.name + " ?"
            textFormat: Text.PlainText
            font.weight: Font.DemiBold
            elide: Text.ElideRight
        }
        onClosed: exclusion.participantKey = ""

        ColumnLayout {
            objectName: "exclusionConfirmation"
            width: exclusion.availableWidth
            spacing: 12

            Label {
                Layout.fillWidth: true
                text: "Cette personne sera déconnectée de la réunion."
                wrapMode: Text.Wrap
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                spacing: 8

                Button {
                    text: "Annuler"
                    onClicked: exclusion.close()
                }
                Button {
                    text: "Exclure"
                    palette.button: Theme.danger
                    palette.buttonText: "white"
                    onClicked: {
                        const key = exclusion.participantKey;
                        exclusion.close();
                        if (key !== "") panel.model.exclude(key);
                    }
                }
            }
        }
    }
}
