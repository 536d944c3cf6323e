import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// The participants panel of this device's call: who is in it, the friends to call in, the
// invitations still ringing and the meeting link, at a fixed size wherever it is shown.
Pane {
    id: panel

    required property CallGuestsViewModel model

    // The host's way to close it (the popover or the panel that holds it).
    signal closeRequested

    // A section: its title, then its rows in a lightly filled box.
    component Section: ColumnLayout {
        id: section

        property alias title: heading.text
        default property alias rows: box.data

        Layout.fillWidth: true
        spacing: 5

        Label {
            id: heading

            textFormat: Text.PlainText
            font.pixelSize: Theme.fontCaption
            font.weight: Font.DemiBold
            opacity: 0.7
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: box.implicitHeight + 8
            radius: Theme.radius
            color: Theme.alpha(Theme.text, 0.05)

            ColumnLayout {
                id: box

                anchors.fill: parent
                anchors.leftMargin: 9
                anchors.rightMargin: 9
                anchors.topMargin: Theme.spacingSmall
                anchors.bottomMargin: Theme.spacingSmall
                spacing: Theme.spacingTiny
            }
        }
    }

    // A person: the picture, the name, the line under it with the administrator's badge, and the
    // row's control.
    component PersonRow: RowLayout {
        id: person

        required property string key
        required property string text
        required property string detail
        required property bool actionable
        required property avatarPicture avatar
        required property bool admin
        required property int trailing
        required property string target
        required property string trailingTitle
        // The panel's model, which the row's control acts on.
        property CallGuestsViewModel guests: null

        Layout.fillWidth: true
        Layout.topMargin: 5
        Layout.bottomMargin: 5
        spacing: Theme.spacing

        ProfileAvatar {
            Accessible.ignored: true
            size: 30
            picture: person.avatar
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingTiny

            Label {
                Layout.fillWidth: true
                // Names from peers and the relay: plain text.
                text: person.text
                textFormat: Text.PlainText
                maximumLineCount: 1
                elide: Text.ElideRight
                font.pixelSize: Theme.fontSmall
                font.weight: Font.DemiBold
            }
            RowLayout {
                visible: person.detail.length > 0 || person.admin
                spacing: 5

                Label {
                    objectName: "personDetail"
                    visible: person.detail.length > 0
                    text: person.detail
                    textFormat: Text.PlainText
                    maximumLineCount: 1
                    elide: Text.ElideRight
                    font.pixelSize: Theme.fontCaption
                    opacity: 0.7
                }
                Label {
                    objectName: "personAdmin"
                    visible: person.admin
                    text: "admin"
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.fontCaption
                    font.weight: Font.Medium
                    color: Theme.accent
                }
            }
        }
        Button {
            objectName: "personControl"
            implicitWidth: 30
            implicitHeight: 30
            padding: Theme.spacingCompact
            flat: true
            icon.width: 16
            icon.height: 16
            visible: person.trailing !== CallGuestRowsModel.NoControl
            enabled: person.actionable
            text: person.trailingTitle
            icon.source: person.trailing === CallGuestRowsModel.CallControl ? "qrc:/zelvochat/icons/phone-fill.svg"
                                                                         : "qrc:/zelvochat/icons/phone-down-fill.svg"
            icon.color: person.trailing === CallGuestRowsModel.CallControl ? Theme.buttonText : Theme.danger
            display: AbstractButton.IconOnly
            Accessible.name: person.trailingTitle
            ToolTip.visible: hovered
            ToolTip.text: person.trailingTitle
            onClicked: {
                if (person.trailing === CallGuestRowsModel.CallControl)
                    person.guests.call(person.target);
                else if (person.trailing === CallGuestRowsModel.ExcludeControl)
                    person.guests.askExclusion(person.target);
                else
                    person.guests.remove(person.target);
            }
        }
    }

    objectName: "callGuestsPanel"
    implicitWidth: 350
    implicitHeight: 425
    padding: 15
    background: Rectangle {
        radius: Theme.radius
        color: panel.palette.window
        border.color: Theme.alpha(Theme.neutral, 0.4)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: Theme.spacingLarge

        RowLayout {
            Layout.fillWidth: true

            Image {
                source: "qrc:/zelvochat/icons/person-2-fill.svg"
                sourceSize.width: 16
                sourceSize.height: 16
            }
            Label {
                Layout.fillWidth: true
                text: "Participants"
                font.pixelSize: Theme.fontLarge
                font.weight: Font.DemiBold
            }
            Button {
                objectName: "callGuestsClose"
                text: "Fermer"
                flat: true
                icon.source: "qrc:/zelvochat/icons/xmark.svg"
                display: AbstractButton.IconOnly
                Accessible.name: text
                ToolTip.visible: hovered
                ToolTip.text: text
                onClicked: panel.closeRequested()
            }
        }

        // The friends can number in the hundreds: only the rows in sight (and a screen's worth
        // around them) are made; the sections above and below them ride as header and footer.
        // Its height is the panel's, never its content's.
        ListView {
            id: sections

            // Where the friends' box begins in the header, under its title.
            property real friendsBoxTop: 0

            objectName: "callGuestsSections"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: Theme.spacingTiny
            cacheBuffer: 300
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {
                policy: ScrollBar.AsNeeded
            }
            model: panel.model.showsGuestSections ? panel.model.friends : null

            // The friends' lightly filled box, behind their rows from the header's end to the
            // footer's start.
            Rectangle {
                parent: sections.contentItem
                z: -1
                visible: panel.model.showsGuestSections
                width: sections.width
                y: sections.headerItem ? sections.headerItem.y + sections.friendsBoxTop : 0
                height: sections.footerItem ? sections.footerItem.y + 4 - y : 0
                radius: Theme.radius
                color: Theme.alpha(Theme.text, 0.05)
            }

            header: ColumnLayout {
                width: sections.width // qmllint disable unqualified
                spacing: 15

                Binding {
                    target: sections // qmllint disable unqualified
                    property: "friendsBoxTop"
                    value: friendsTitle.y + friendsHeading.height + 5
                }

                Section {
                    title: panel.model.inCallTitle // qmllint disable unqualified

                    CheckBox {
                        objectName: "call.auto-participant-volume"
                        Layout.fillWidth: true
                        text: "Ajuster le son automatiquement"
                        font.pixelSize: Theme.fontCaption
                        checked: panel.model.volumes.adjustsVolume // qmllint disable unqualified
                        ToolTip.visible: hovered
                        ToolTip.text: "Équilibre le volume des voix sur cet appareil"
                        onToggled: panel.model.volumes.setAdjustsVolume(checked) // qmllint disable unqualified
                    }
                    Repeater {
                        model: panel.model.participants // qmllint disable unqualified
                        delegate: ColumnLayout {
                            id: entry

                            required property string key
                            required property string text
                            required property string detail
                            required property bool actionable
                            required property avatarPicture avatar
                            required property bool admin
                            required property string volumeIdentity
                            required property int trailing
                            required property string target
                            required property string trailingTitle

                            objectName: "participantRow"
                            Layout.fillWidth: true
                            spacing: 0

                            PersonRow {
                                key: entry.key
                                text: entry.text
                                detail: entry.detail
                                actionable: entry.actionable
                                avatar: entry.avatar
                                admin: entry.admin
                                trailing: entry.trailing
                                target: entry.target
                                trailingTitle: entry.trailingTitle
                                guests: panel.model // qmllint disable unqualified
                            }
                            // The volume of this participant, from the call's volumes: only its
                            // own slider is made, a call of many would otherwise make one for
                            // every pair of participants.
                            Repeater {
                                model: entry.volumeIdentity.length > 0 ? panel.model.volumes : null // qmllint disable unqualified
                                delegate: Loader {
                                    id: volumeRow

                                    required property string identity
                                    required property string name
                                    required property real volume
                                    required property string volumeText
                                    required property string accessibleName

                                    Layout.fillWidth: true
                                    Layout.leftMargin: 39
                                    Layout.bottomMargin: Theme.spacingCompact
                                    active: volumeRow.identity === entry.volumeIdentity // qmllint disable unqualified
                                    visible: volumeRow.active
                                    sourceComponent: CallParticipantVolumeSlider {
                                        volumes: panel.model.volumes // qmllint disable unqualified
                                        identity: volumeRow.identity // qmllint disable unqualified
                                        name: volumeRow.name // qmllint disable unqualified
                                        volume: volumeRow.volume // qmllint disable unqualified
                                        volumeText: volumeRow.volumeText // qmllint disable unqualified
                                        accessibleName: volumeRow.accessibleName // qmllint disable unqualified
                                    }
                                }
                            }
                        }
                    }
                }

                RowLayout {
                    visible: panel.model.showsGuestSections // qmllint disable unqualified
                    Layout.fillWidth: true
                    spacing: Theme.spacingCompact

                    Image {
                        source: "qrc:/zelvochat/icons/magnifyingglass.svg"
                        sourceSize.width: 14
                        sourceSize.height: 14
                        opacity: 0.6
                    }
                    TextField {
                        objectName: "callGuestsSearch"
                        Layout.fillWidth: true
                        placeholderText: "Rechercher un ami"
                        text: panel.model.search // qmllint disable unqualified
                        onTextEdited: panel.model.search = text // qmllint disable unqualified
                    }
                }

                // The friends' title, and the box's top until its rows begin.
                ColumnLayout {
                    id: friendsTitle

                    visible: panel.model.showsGuestSections // qmllint disable unqualified
                    Layout.fillWidth: true
                    spacing: 0

                    Label {
                        id: friendsHeading

                        text: "Amis"
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.fontCaption
                        font.weight: Font.DemiBold
                        opacity: 0.7
                    }
                    // The gap under the title and the box's top padding.
                    Item {
                        implicitHeight: 5 + 4
                    }
                    Label {
                        objectName: "callGuestsNoFriend"
                        visible: panel.model.noFriendText.length > 0 // qmllint disable unqualified
                        Layout.leftMargin: 9
                        Layout.topMargin: Theme.spacing
                        Layout.bottomMargin: Theme.spacing
                        text: panel.model.noFriendText // qmllint disable unqualified
                        font.pixelSize: Theme.fontSmall
                        opacity: 0.7
                    }
                }
            }

            delegate: Item {
                id: friendSlot

                required property string key
                required property string text
                required property string detail
                required property bool actionable
                required property avatarPicture avatar
                required property bool admin
                required property int trailing
                required property string target
                required property string trailingTitle

                width: ListView.view.width
                implicitHeight: friendRow.implicitHeight + 10

                PersonRow {
                    id: friendRow

                    objectName: "invitableContactRow"
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.leftMargin: 9
                    anchors.rightMargin: 9
                    anchors.verticalCenter: parent.verticalCenter
                    key: friendSlot.key
                    text: friendSlot.text
                    detail: friendSlot.detail
                    actionable: friendSlot.actionable
                    avatar: friendSlot.avatar
                    admin: friendSlot.admin
                    trailing: friendSlot.trailing
                    target: friendSlot.target
                    trailingTitle: friendSlot.trailingTitle
                    guests: panel.model // qmllint disable unqualified
                }
            }

            footer: ColumnLayout {
                width: sections.width // qmllint disable unqualified
                spacing: 15

                // The friends' box's bottom padding.
                Item {
                    visible: panel.model.showsGuestSections // qmllint disable unqualified
                    implicitHeight: 4
                }
                Section {
                    visible: panel.model.showsGuestSections && panel.model.invitations.count > 0 // qmllint disable unqualified
                    title: "Invitations en cours"

                    Repeater {
                        model: panel.model.invitations // qmllint disable unqualified
                        delegate: PersonRow {
                            objectName: "guestRow"
                            guests: panel.model // qmllint disable unqualified
                        }
                    }
                }

                Section {
                    visible: panel.model.showsGuestSections // qmllint disable unqualified
                    title: "Inviter sans compte"

                    Button {
                        visible: !panel.model.showsLink // qmllint disable unqualified
                        enabled: panel.model.canCreateLink // qmllint disable unqualified
                        text: "Créer un lien de réunion"
                        Layout.topMargin: Theme.spacingCompact
                        Layout.bottomMargin: Theme.spacingCompact
                        onClicked: panel.model.createLink() // qmllint disable unqualified
                    }
                    TextField {
                        visible: panel.model.showsLink // qmllint disable unqualified
                        Layout.fillWidth: true
                        readOnly: true
                        text: panel.model.link // qmllint disable unqualified
                    }
                    Button {
                        visible: panel.model.showsLink // qmllint disable unqualified
                        text: panel.model.copyLinkTitle // qmllint disable unqualified
                        icon.source: panel.model.copiedLink ? "qrc:/zelvochat/icons/checkmark.svg" // qmllint disable unqualified
                                                            : "qrc:/zelvochat/icons/doc-on-doc.svg"
                        onClicked: panel.model.copyLink() // qmllint disable unqualified
                    }
                    Button {
                        visible: panel.model.showsLink // qmllint disable unqualified
                        enabled: !panel.model.editingLink // qmllint disable unqualified
                        text: "Révoquer le lien"
                        palette.buttonText: Theme.danger
                        Layout.bottomMargin: Theme.spacingCompact
                        onClicked: panel.model.revokeLink() // qmllint disable unqualified
                    }
                }
            }
        }

        Label {
            objectName: "callGuestsError"
            visible: panel.model.error.length > 0
            Layout.fillWidth: true
            text: panel.model.error
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.fontCaption
            color: Theme.error
        }
    }

    Shortcut {
        sequence: "Esc"
        enabled: panel.visible && !exclusion.visible
        onActivated: panel.closeRequested()
    }

    // « Exclure … ? »: the exclusion runs only on its « Exclure »; « Annuler », Escape or a click
    // beside it forget the participant.
    Dialog {
        id: exclusion

        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 360
        modal: true
        // Only the panel on screen asks: the same model may stand behind a closed popover too.
        visible: panel.visible && panel.model.confirmingExclusion
        // The name is a peer's: plain text.
        header: Label {
            padding: Theme.spacingWide
            bottomPadding: 0
            text: panel.model.exclusionTitle
            textFormat: Text.PlainText
            font.weight: Font.DemiBold
            elide: Text.ElideRight
        }
        onClosed: panel.model.dismissExclusion()

        ColumnLayout {
            objectName: "exclusionConfirmation"
            width: exclusion.availableWidth
            spacing: Theme.spacingLarge

            Label {
                Layout.fillWidth: true
                text: "Cette personne sera déconnectée de la réunion."
                wrapMode: Text.Wrap
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                spacing: Theme.spacing

                Button {
                    text: "Annuler"
                    onClicked: panel.model.dismissExclusion()
                }
                Button {
                    text: "Exclure"
                    palette.button: Theme.danger
                    palette.buttonText: Theme.onFill
                    onClicked: panel.model.confirmExclusion()
                }
            }
        }
    }
}
