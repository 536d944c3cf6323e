import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// The settings of a direct conversation, in the settings' frame: the contact's picture, name,
// « @pseudo », presence and planned absences, then « Conversation », « Confidentialité et
// sécurité », « Contact », « Organisation » and the rows that act on the relationship.
ConversationSettingsLayout {
    id: panel

    required property ConversationContactSettingsModel settings
    // The conversation on screen; none while its model is not made.
    property ConversationViewModel conversation: null
    property DirectConversationDurationSetting durationSetting: null

    avatar: panel.settings.avatar
    detail: Component {
        ColumnLayout {
            spacing: Theme.spacingCompact
            Label {
                Layout.fillWidth: true
                visible: panel.settings.pseudo !== "" // qmllint disable unqualified
                text: "\u2068" + panel.settings.pseudo + "\u2069" // qmllint disable unqualified
                textFormat: Text.PlainText
                font.pixelSize: Theme.fontCaption
                horizontalAlignment: panel.wide ? Text.AlignHCenter : Text.AlignLeft // qmllint disable unqualified
                opacity: 0.7
            }
            Loader {
                Layout.fillWidth: true
                active: panel.settings.presence !== null // qmllint disable unqualified
                sourceComponent: ContactPresenceLine {
                    model: panel.settings.presence // qmllint disable unqualified
                }
            }
            Loader {
                Layout.fillWidth: true
                active: panel.settings.absences !== null // qmllint disable unqualified
                sourceComponent: ProfileAbsenceCalendar {
                    model: panel.settings.absences // qmllint disable unqualified
                }
            }
        }
    }

    SettingsSection {
        title: "Conversation"
        Layout.leftMargin: 0
        Layout.rightMargin: 0
        Loader {
            Layout.fillWidth: true
            active: panel.durationSetting !== null
            visible: active
            sourceComponent: DirectConversationDurationSettingView {
                setting: panel.durationSetting // qmllint disable unqualified
            }
        }
        // « Notifications et sons »: its sheet holds the mute and the conversation's sounds.
        Loader {
            Layout.fillWidth: true
            active: panel.settings.notifications !== null
            visible: active
            sourceComponent: ConversationNotificationSettings {
                settings: panel.settings.notifications // qmllint disable unqualified
                sounds: panel.settings.sounds // qmllint disable unqualified
            }
        }
        // « Couleurs et fond d’écran »: its page takes the settings' place in the side panel.
        ConversationSettingRow {
            objectName: "appearanceRow"
            visible: panel.settings.offersAppearance
            title: "Couleurs et fond d’écran"
            symbol: "qrc:/zelvochat/icons/paintpalette.svg"
            leadsOn: true
            onClicked: panel.settings.openAppearance()
        }
    }

    SettingsSection {
        title: "Confidentialité et sécurité"
        Layout.leftMargin: 0
        Layout.rightMargin: 0
        visible: panel.conversation !== null || panel.settings.sharing !== null
        // The conversation's security level, the row of its settings.
        Loader {
            Layout.fillWidth: true
            active: panel.conversation !== null
            visible: active
            sourceComponent: ConversationSecurityControlRow {
                security: panel.conversation.security // qmllint disable unqualified
            }
        }
        // « Vérifier l’empreinte », below the security row: the key-verification sheet for the contact.
        ConversationSettingRow {
            objectName: "verifyFingerprintRow"
            visible: panel.settings.showsKeyVerification
            title: "Vérifier l’empreinte"
            symbol: "qrc:/zelvochat/icons/checkmark-shield.svg"
            tint: Theme.away
            leadsOn: true
            onClicked: panel.settings.verifyFingerprint()
        }
        // « Ce que je partage »: its details sheet holds the three switches.
        ConversationSettingsDetails {
            objectName: "sharingRow"
            visible: panel.settings.sharing !== null
            title: "Ce que je partage"
            symbol: "qrc:/zelvochat/icons/eye.svg"
            sheetName: "sharingSheet"
            sheetContent: ContactSharingSection {
                model: panel.settings.sharing // qmllint disable unqualified
            }
        }
    }

    SettingsSection {
        title: "Contact"
        Layout.leftMargin: 0
        Layout.rightMargin: 0
        visible: panel.conversation !== null
        // The contact's profile in the side panel.
        ConversationSettingRow {
            objectName: "contactProfileRow"
            title: "Voir le profil"
            symbol: "qrc:/zelvochat/icons/person-fill.svg"
            leadsOn: true
            onClicked: panel.conversation.openContactProfile()
        }
    }

    SettingsSection {
        title: "Organisation"
        Layout.leftMargin: 0
        Layout.rightMargin: 0
        visible: panel.settings.organization !== null
        Loader {
            Layout.fillWidth: true
            active: panel.settings.organization !== null
            sourceComponent: ConversationOrganizationSettings {
                settings: panel.settings.organization // qmllint disable unqualified
                destructive: false
            }
        }
    }

    SettingsSection {
        Layout.leftMargin: 0
        Layout.rightMargin: 0
        ConversationContactSettings {
            Layout.fillWidth: true
            settings: panel.settings
        }
        Loader {
            Layout.fillWidth: true
            active: panel.settings.organization !== null
            sourceComponent: ConversationOrganizationSettings {
                settings: panel.settings.organization // qmllint disable unqualified
                destructive: true
            }
        }
    }
}
