import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// « Sécurité de la conversation »: the level in the header, then the criteria, this device's
// fingerprint and the participants' keys (a checkable one opens « Vérifier la clé »), every
// participant's software lines, the devices and browsers, and the closing note. At most 512 points high, 414 wide.
ColumnLayout {
    id: sheet

    required property ConversationSecuritySheet model

    spacing: 0
    width: parent ? parent.width : 414

    ConversationSecurityControl {
        id: style
        level: sheet.model.level
        dark: sheet.palette.window.hslLightness < 0.5
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.margins: 18
        spacing: Theme.spacingMedium
        Label {
            Layout.fillWidth: true
            text: "Sécurité de la conversation"
            font.bold: true
            elide: Text.ElideRight
        }
        Label {
            objectName: "conversationSecuritySheetLevel"
            text: sheet.model.levelLabel
            font.bold: true
            color: style.tint
        }
        ToolButton {
            objectName: "conversationSecuritySheetClose"
            text: "Fermer"
            display: AbstractButton.IconOnly
            icon.source: "qrc:/zelvochat/icons/xmark.svg"
            ToolTip.visible: hovered
            ToolTip.text: text
            onClicked: sheet.model.close()
        }
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Theme.alpha(Theme.neutral, 0.3)
    }
    ScrollView {
        id: scroll
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(rows.implicitHeight + 36, 512 - 70)
        contentWidth: availableWidth
        contentHeight: rows.implicitHeight + 36
        clip: true

        // A plain column: its rows come and go with each evaluation.
        Column {
            id: rows
            x: 18
            y: 18
            width: scroll.availableWidth - 36
            spacing: Theme.spacingMedium

            Repeater {
                model: sheet.model.criteria
                SecurityStatusRow {
                    required property securitySheetRow modelData
                    objectName: "securityCriterion"
                    width: parent.width
                    title: modelData.title
                    detail: modelData.detail
                    level: modelData.level
                }
            }
            Rectangle {
                width: parent.width
                implicitHeight: 1
                color: Theme.alpha(Theme.neutral, 0.3)
            }
            Label {
                text: "Identités des participants"
                font.bold: true
                Accessible.role: Accessible.Heading
            }
            Column {
                width: parent.width
                visible: sheet.model.ownFingerprint !== ""
                spacing: Theme.spacingSmall
                Label {
                    text: "Ton empreinte"
                    font.pixelSize: Theme.fontCaption
                    opacity: 0.7
                }
                TextEdit {
                    objectName: "ownFingerprint"
                    width: parent.width
                    text: sheet.model.ownFingerprint
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    font.family: "monospace"
                    font.pixelSize: Theme.fontCaption
                    color: sheet.palette.windowText
                }
            }
            Repeater {
                model: sheet.model.identities
                AbstractButton {
                    id: participant
                    required property securitySheetRow modelData
                    objectName: "securityParticipant"
                    width: parent.width
                    enabled: participant.modelData.opensDetails
                    padding: 0
                    text: participant.modelData.title
                    Accessible.description: participant.modelData.opensDetails ? "Vérifier la clé de ce contact" : ""
                    ToolTip.visible: participant.hovered && participant.modelData.opensDetails && !sheet.model.verification.showing // qmllint disable unqualified
                    ToolTip.text: "Vérifier la clé"
                    contentItem: SecurityStatusRow {
                        title: participant.modelData.title
                        detail: participant.modelData.detail
                        level: participant.modelData.level
                        opensDetails: participant.modelData.opensDetails
                    }
                    background: null
                    onClicked: sheet.model.verifyMember(participant.modelData.key) // qmllint disable unqualified
                }
            }
            Rectangle {
                width: parent.width
                implicitHeight: 1
                color: Theme.alpha(Theme.neutral, 0.3)
            }
            Label {
                text: "Mises à jour"
                font.bold: true
                Accessible.role: Accessible.Heading
            }
            Repeater {
                model: sheet.model.software
                SecurityStatusRow {
                    required property securitySheetRow modelData
                    objectName: "securitySoftware"
                    width: parent.width
                    title: modelData.title
                    detail: modelData.detail
                    level: modelData.level
                }
            }
            Rectangle {
                width: parent.width
                implicitHeight: 1
                color: Theme.alpha(Theme.neutral, 0.3)
            }
            Label {
                text: "Appareils"
                font.bold: true
                Accessible.role: Accessible.Heading
            }
            Loader {
                width: parent.width
                active: sheet.model.ownDevices !== null
                sourceComponent: SecurityDeviceList {
                    width: parent ? parent.width : 0
                    inventory: sheet.model.ownDevices // qmllint disable unqualified
                }
            }
            Repeater {
                model: sheet.model.contactDeviceLists
                SecurityDeviceList {
                    required property ConversationDeviceInventory modelData
                    width: parent.width
                    inventory: modelData
                }
            }
            Rectangle {
                width: parent.width
                implicitHeight: 1
                color: Theme.alpha(Theme.neutral, 0.3)
            }
            Label {
                text: "Navigateurs"
                font.bold: true
                Accessible.role: Accessible.Heading
            }
            Repeater {
                model: sheet.model.browsers
                SecurityStatusRow {
                    required property securitySheetRow modelData
                    objectName: "securityBrowser"
                    width: parent.width
                    title: modelData.title
                    detail: modelData.detail
                    level: modelData.level
                }
            }
            Label {
                width: parent.width
                visible: text !== ""
                text: sheet.model.browsersNote
                wrapMode: Text.Wrap
                font.pixelSize: Theme.fontCaption
                opacity: 0.7
            }
            Label {
                width: parent.width
                text: "Les versions sont déclarées par les appareils et partagées avec les contacts directs."
                wrapMode: Text.Wrap
                font.pixelSize: Theme.fontCaption
                opacity: 0.7
            }
        }
    }
}
