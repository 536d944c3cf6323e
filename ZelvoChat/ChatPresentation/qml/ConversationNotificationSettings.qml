import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// « Notifications et sons »: the row says whether the conversation is muted and opens its sheet,
// where « Ta gueule mec » mutes it for a chosen length or « Réactiver les notifications » turns
// them on again, above the conversation's own sounds. Either control waits while a mute change of
// the account runs; a failure stays in red until the next attempt.
ItemDelegate {
    id: row

    required property ConversationNotificationSettingsModel settings
    // The conversation's own sounds, in the sheet; none without them.
    property ConversationSoundsSectionModel sounds: null

    objectName: "notificationsRow"
    text: "Notifications et sons"
    icon.source: "qrc:/zelvochat/icons/bell.svg"
    onClicked: sheet.open()

    contentItem: RowLayout {
        spacing: Theme.spacing
        Image {
            source: row.icon.source
            sourceSize.width: row.icon.width
            sourceSize.height: row.icon.height
        }
        Label {
            Layout.fillWidth: true
            text: row.text
            textFormat: Text.PlainText
            elide: Text.ElideRight
        }
        Label {
            objectName: "notificationsValue"
            text: row.settings.valueText
            textFormat: Text.PlainText
            font.pixelSize: Theme.fontCaption
            opacity: 0.7
        }
    }

    Popup {
        id: sheet
        objectName: "notificationsSheet"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 440
        height: 360
        modal: true
        padding: Theme.spacingSection
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

        ColumnLayout {
            anchors.fill: parent
            spacing: Theme.spacing
            RowLayout {
                Layout.fillWidth: true
                Label {
                    Layout.fillWidth: true
                    text: "Notifications et sons"
                    font.bold: true
                    Accessible.role: Accessible.Heading
                }
                ToolButton {
                    objectName: "notificationsClose"
                    icon.source: "qrc:/zelvochat/icons/xmark.svg"
                    display: AbstractButton.IconOnly
                    text: "Fermer"
                    Accessible.name: "Fermer"
                    onClicked: sheet.close()
                }
            }
            Button {
                objectName: "muteMenuButton"
                visible: !row.settings.muted
                enabled: row.settings.canChange
                text: "Ta gueule mec"
                icon.source: "qrc:/zelvochat/icons/bell-slash.svg"
                onClicked: lengths.popup()

                Menu {
                    id: lengths
                    objectName: "muteLengthsMenu"
                    Instantiator {
                        model: row.settings.durations
                        delegate: MenuItem {
                            required property int index
                            required property conversationMuteDuration modelData
                            objectName: "muteLength"
                            text: modelData.text
                            onTriggered: row.settings.mute(index) // qmllint disable unqualified
                        }
                        onObjectAdded: (index, object) => lengths.insertItem(index, object)
                        onObjectRemoved: (index, object) => lengths.removeItem(object)
                    }
                }
            }
            Button {
                objectName: "unmuteButton"
                visible: row.settings.muted
                enabled: row.settings.canChange
                text: "Réactiver les notifications"
                icon.source: "qrc:/zelvochat/icons/bell.svg"
                onClicked: row.settings.unmute()
            }
            Loader {
                Layout.fillWidth: true
                active: sheet.visible && row.sounds !== null
                sourceComponent: ConversationSoundsSection {
                    section: row.sounds // qmllint disable unqualified
                }
            }
            Label {
                objectName: "notificationsError"
                Layout.fillWidth: true
                visible: row.settings.error !== ""
                text: row.settings.error
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.fontCaption
                color: Theme.error
            }
            Item { Layout.fillHeight: true }
        }
    }
}
