import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// « Profil du contact »: the avatar, the names, the nickname, the status, the planned absences,
// the gender, the availability, the last reported device and « Réglages avancés ». What the
// contact published is drawn as plain text; the model decides every row.
ColumnLayout {
    id: view
    required property ContactProfileViewModel model
    // The conversation's security level, whose button opens its settings; none without a conversation.
    property ConversationSecurityControl security: null
    signal goBack()

    spacing: 0

    // Escape goes back from the profile as « Retour » does; a sheet or menu open over it takes it
    // first.
    Shortcut {
        sequence: "Esc"
        enabled: view.visible
        onActivated: view.goBack()
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: Theme.spacingSection
        Layout.rightMargin: Theme.spacingSection
        Layout.topMargin: Theme.spacingLarge
        Layout.bottomMargin: Theme.spacingLarge
        ToolButton {
            objectName: "contactProfileBack"
            icon.source: "qrc:/zelvochat/icons/chevron-left.svg"
            display: AbstractButton.IconOnly
            Accessible.name: "Retour"
            onClicked: view.goBack()
        }
        Label {
            text: "Profil du contact"
            font.weight: Font.DemiBold
            Accessible.role: Accessible.Heading
        }
        Item { Layout.fillWidth: true }
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Theme.windowText
        opacity: 0.12
    }

    ScrollView {
        id: scroller
        Layout.fillWidth: true
        Layout.fillHeight: true
        contentWidth: availableWidth

        ColumnLayout {
            width: Math.min(scroller.availableWidth, 480)
            x: (scroller.availableWidth - width) / 2
            spacing: 22

            ProfileAvatar {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 28
                picture: view.model.avatar
                size: 108
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.leftMargin: Theme.spacingSection
                Layout.rightMargin: Theme.spacingSection
                spacing: 22

                component DetailRow: ColumnLayout {
                    id: detail
                    property string label
                    property string value
                    spacing: Theme.spacingCompact
                    Layout.fillWidth: true
                    Label {
                        text: detail.label
                        font.pixelSize: Theme.fontSmall
                        font.weight: Font.DemiBold
                        opacity: 0.6
                    }
                    TextEdit {
                        Layout.fillWidth: true
                        text: "\u2068" + detail.value + "\u2069"
                        textFormat: TextEdit.PlainText
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.Wrap
                        color: Theme.windowText
                    }
                }

                DetailRow {
                    objectName: "contactProfileName"
                    label: "Nom d’usage"
                    value: view.model.profileName
                }
                DetailRow {
                    objectName: "contactProfilePseudo"
                    visible: view.model.pseudo !== ""
                    label: "Nom d’utilisateur"
                    value: view.model.pseudo
                }

                // « Surnom »: the nickname kept on this device, or an invitation to add one.
                ColumnLayout {
                    spacing: Theme.spacingCompact
                    Layout.fillWidth: true
                    Label {
                        text: "Surnom"
                        font.pixelSize: Theme.fontSmall
                        font.weight: Font.DemiBold
                        opacity: 0.6
                    }
                    AbstractButton {
                        objectName: "contactNickname"
                        visible: !view.model.editingNickname
                        Layout.fillWidth: true
                        implicitHeight: 30
                        Accessible.name: view.model.nicknameAction
                        Accessible.description: view.model.nickname
                        onClicked: view.model.editNickname()
                        background: null
                        contentItem: RowLayout {
                            Label {
                                Layout.fillWidth: true
                                text: view.model.nickname !== "" ? view.model.nickname : "Ajouter un surnom"
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                color: view.model.nickname !== "" ? Theme.windowText : Theme.accent
                            }
                            IconImage {
                                Layout.leftMargin: Theme.spacing
                                source: "qrc:/zelvochat/icons/pencil.svg"
                                sourceSize.width: 14
                                sourceSize.height: 14
                                color: Theme.accent
                                Accessible.ignored: true
                            }
                        }
                    }
                    ColumnLayout {
                        visible: view.model.editingNickname
                        Layout.fillWidth: true
                        TextField {
                            id: nicknameField
                            objectName: "nicknameField"
                            Layout.fillWidth: true
                            placeholderText: view.model.profileName
                            maximumLength: 64
                            onVisibleChanged: if (visible) { text = view.model.nickname; forceActiveFocus() }
                            onAccepted: view.model.saveNickname(text)
                        }
                        RowLayout {
                            Button {
                                objectName: "restoreOriginalName"
                                text: "Rétablir le nom d’origine"
                                flat: true
                                onClicked: view.model.restoreOriginalName()
                            }
                            Item { Layout.fillWidth: true }
                            Button {
                                text: "Annuler"
                                onClicked: view.model.cancelNickname()
                            }
                            Button {
                                objectName: "saveNickname"
                                text: "Enregistrer"
                                highlighted: true
                                onClicked: view.model.saveNickname(nicknameField.text)
                            }
                        }
                    }
                }

                ColumnLayout {
                    visible: view.model.showsMessage
                    spacing: Theme.spacingCompact
                    Layout.fillWidth: true
                    Label {
                        text: "Statut personnalisé"
                        font.pixelSize: Theme.fontSmall
                        font.weight: Font.DemiBold
                        opacity: 0.6
                    }
                    StatusMessageText {
                        Layout.fillWidth: true
                        Layout.preferredHeight: implicitHeight
                        message: view.model.message
                        accent: Theme.windowText
                        dark: Theme.dark
                        pixelSize: Theme.fontBody
                    }
                }

                ProfileAbsenceCalendar {
                    Layout.fillWidth: true
                    model: view.model.absences
                }

                DetailRow {
                    label: "Genre"
                    value: view.model.gender
                }

                ContactPresenceLine {
                    Layout.fillWidth: true
                    model: view.model.presence
                }

                Loader {
                    active: view.security !== null
                    sourceComponent: ConversationSecurityButton {
                        security: view.security // qmllint disable unqualified
                    }
                }

                ColumnLayout {
                    objectName: "reportedDevice"
                    visible: view.model.showsReportedDevice
                    spacing: Theme.spacing
                    Layout.fillWidth: true
                    Label {
                        text: "Dernier appareil signalé"
                        font.pixelSize: Theme.fontSmall
                        font.weight: Font.DemiBold
                        Accessible.role: Accessible.Heading
                    }
                    Label {
                        visible: view.model.reportedDevice.length === 0
                        text: "Informations indisponibles"
                        opacity: 0.6
                    }
                    Repeater {
                        model: view.model.reportedDevice
                        delegate: RowLayout {
                            id: deviceRow
                            required property profileDetailRow modelData
                            Layout.fillWidth: true
                            Label {
                                text: deviceRow.modelData.label
                                opacity: 0.7
                            }
                            Item { Layout.fillWidth: true }
                            Label {
                                text: "\u2068" + deviceRow.modelData.value + "\u2069"
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                Layout.maximumWidth: 260
                            }
                        }
                    }
                }

                ItemDelegate {
                    objectName: "advancedSettings"
                    Layout.fillWidth: true
                    Layout.bottomMargin: 28
                    text: "Réglages avancés"
                    icon.source: "qrc:/zelvochat/icons/person-fill.svg"
                    enabled: view.model.canEditConnection
                    onClicked: view.model.editConnection()
                }
            }
        }
    }

    // The connection form of « Réglages avancés », while open.
    Loader {
        id: connectionLoader
        readonly property SetupView form: view.model.connection
        onFormChanged: {
            if (connectionLoader.form)
                connectionLoader.setSource("RelaySetupSheet.qml", {"form": connectionLoader.form, "visible": true})
            else
                connectionLoader.source = ""
        }
    }
}
