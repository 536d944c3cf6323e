import QtQuick
import QtQuick.Controls
import ZelvoChat

// The inside of an open device list: a progress indicator while it loads, its message (a failure,
// or that it is empty), or one block per device with the facts it reports, rated.
Column {
    id: list

    required property ConversationDeviceInventory inventory

    width: parent ? parent.width : 0
    topPadding: Theme.spacingCompact
    spacing: Theme.spacingSmall

    BusyIndicator {
        visible: list.inventory.loading
        running: visible
        implicitWidth: 20
        implicitHeight: 20
        Accessible.name: list.inventory.title === "Mes appareils" ? "Chargement de tes appareils"
                                                                    : "Chargement des appareils"
    }
    Label {
        objectName: "securityDeviceMessage"
        width: parent.width
        visible: text !== ""
        text: list.inventory.message
        wrapMode: Text.Wrap
        font.pixelSize: Theme.fontCaption
        opacity: 0.7
    }
    Repeater {
        model: list.inventory.rows
        Column {
            id: device
            required property securityDeviceRow modelData
            objectName: "securityDevice"
            width: parent.width
            topPadding: Theme.spacingSmall
            bottomPadding: Theme.spacingSmall
            spacing: 3

            Label {
                objectName: "securityDeviceName"
                width: parent.width
                text: device.modelData.name
                font.bold: true
                elide: Text.ElideRight
            }
            Label {
                width: parent.width
                visible: text !== ""
                text: device.modelData.model
                font.pixelSize: Theme.fontCaption
                opacity: 0.7
                elide: Text.ElideRight
            }
            Label {
                width: parent.width
                visible: text !== ""
                text: device.modelData.versionsNote
                font.pixelSize: Theme.fontCaption
                opacity: 0.7
            }
            Repeater {
                model: device.modelData.lines
                SecurityStatusRow {
                    required property securitySheetRow modelData
                    width: parent.width
                    title: modelData.title
                    detail: modelData.detail
                    level: modelData.level
                }
            }
            Label {
                width: parent.width
                visible: text !== ""
                text: device.modelData.browserNote
                font.pixelSize: Theme.fontCaption
                opacity: 0.7
            }
            Label {
                visible: device.modelData.suspended
                text: "Accès suspendu"
                font.pixelSize: Theme.fontCaption
                color: Theme.away
            }
            Label {
                objectName: "securityDeviceActivity"
                width: parent.width
                text: device.modelData.activity
                font.pixelSize: Theme.fontCaption
                opacity: 0.7
                elide: Text.ElideRight
            }
        }
    }
}
