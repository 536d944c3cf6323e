import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// « Appareils autorisés »: one row per device of the account, this one first, then the failure
// and « Actualiser ». Another device's menu suspends (after asking), restores (at once) or revokes
// (after asking); any device, this one too, can be renamed. Nothing can be pressed while a request
// runs.
PreferencesSection {
    id: section

    required property AccountDevicesSettings devices
    // The device of the open dialog.
    property var chosen: null

    title: "Appareils autorisés"
    enabled: !section.devices.busy

    Repeater {
        model: section.devices.rows
        delegate: RowLayout {
            id: row
            required property accountDeviceRow modelData
            objectName: "accountDeviceRow"
            width: section.width // qmllint disable unqualified
            spacing: Theme.spacingSmall

            Label {
                objectName: "accountDeviceKind"
                text: row.modelData.kind === "computer" ? "🖥" : row.modelData.kind === "phone" ? "📱"
                    : row.modelData.kind === "browser" ? "🌐" : "💻"
                Accessible.ignored: true
            }
            Column {
                Layout.fillWidth: true
                spacing: Theme.spacingTiny
                Label {
                    objectName: "accountDeviceName"
                    text: row.modelData.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    width: parent.width
                }
                Label {
                    objectName: "accountDeviceStatus"
                    text: row.modelData.status
                    font.pixelSize: Theme.fontCaption
                    opacity: 0.7
                }
                Label {
                    objectName: "accountDeviceSystem"
                    visible: text !== ""
                    text: row.modelData.system
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.fontCaption
                    opacity: 0.7
                }
                Label {
                    objectName: "accountDeviceActivity"
                    visible: text !== ""
                    text: row.modelData.activity
                    font.pixelSize: Theme.fontCaption
                    opacity: 0.7
                }
            }
            ToolButton {
                objectName: "renameAccountDevice"
                text: "✎"
                Accessible.name: "Renommer l’appareil"
                ToolTip.text: "Renommer l’appareil"
                ToolTip.visible: hovered
                onClicked: {
                    section.chosen = row.modelData // qmllint disable unqualified
                    nameField.text = row.modelData.customName
                    renaming.open()
                }
            }
            ToolButton {
                id: menuButton
                objectName: "accountDeviceMenu"
                visible: !row.modelData.current
                text: "⋯"
                Accessible.name: "Accès de " + row.modelData.name
                onClicked: access.open()

                Menu {
                    id: access
                    y: menuButton.height
                    MenuItem {
                        objectName: "suspendAccountDevice"
                        visible: !row.modelData.suspended
                        height: visible ? implicitHeight : 0
                        text: "Suspendre l’accès…"
                        onTriggered: {
                            section.chosen = row.modelData // qmllint disable unqualified
                            suspending.open()
                        }
                    }
                    MenuItem {
                        objectName: "restoreAccountDevice"
                        visible: row.modelData.suspended
                        height: visible ? implicitHeight : 0
                        text: "Rétablir l’accès"
                        onTriggered: section.devices.setSuspended(row.modelData.id, false) // qmllint disable unqualified
                    }
                    MenuItem {
                        objectName: "revokeAccountDevice"
                        text: "Révoquer…"
                        onTriggered: {
                            section.chosen = row.modelData // qmllint disable unqualified
                            revoking.open()
                        }
                    }
                }
            }
        }
    }
    Row {
        visible: !section.devices.loaded && section.devices.error === ""
        spacing: Theme.spacingSmall
        BusyIndicator {
            running: parent.visible
            width: 20
            height: 20
        }
        Label {
            objectName: "accountDevicesLoading"
            text: "Chargement des appareils…"
        }
    }
    Label {
        objectName: "accountDevicesError"
        visible: text !== ""
        width: section.width
        text: section.devices.error
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.fontCaption
        color: Theme.error
    }
    Button {
        objectName: "refreshAccountDevices"
        text: "Actualiser"
        onClicked: section.devices.refresh()
    }

    Dialog {
        id: renaming
        objectName: "renameAccountDeviceDialog"
        title: "Renommer l’appareil"
        modal: true
        width: 420
        anchors.centerIn: Overlay.overlay
        onClosed: section.chosen = null

        Column {
            width: parent.width
            spacing: Theme.spacingSmall
            Label {
                width: parent.width
                text: "Laisse le champ vide pour rétablir le nom de l’appareil."
                wrapMode: Text.Wrap
            }
            TextField {
                id: nameField
                objectName: "accountDeviceNameField"
                width: parent.width
                placeholderText: "Nom personnalisé"
            }
        }
        footer: DialogButtonBox {
            Button {
                text: "Annuler"
                onClicked: renaming.close()
            }
            Button {
                objectName: "saveAccountDeviceName"
                text: "Enregistrer"
                enabled: section.devices.acceptsName(nameField.text)
                onClicked: {
                    const id = section.chosen ? section.chosen.id : ""
                    renaming.close()
                    if (id !== "") section.devices.rename(id, nameField.text)
                }
            }
        }
    }

    Dialog {
        id: suspending
        objectName: "suspendAccountDeviceDialog"
        title: "Suspendre l’accès de cet appareil ?"
        modal: true
        width: 420
        anchors.centerIn: Overlay.overlay
        onClosed: section.chosen = null

        Label {
            width: parent.width
            text: "Une fois " + (section.chosen ? section.chosen.name : "")
                  + " à jour, rétablis son accès depuis cet écran."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
        }
        footer: DialogButtonBox {
            Button {
                objectName: "confirmSuspendAccountDevice"
                text: "Suspendre l’accès"
                onClicked: {
                    const id = section.chosen ? section.chosen.id : ""
                    suspending.close()
                    if (id !== "") section.devices.setSuspended(id, true)
                }
            }
        }
    }

    Dialog {
        id: revoking
        objectName: "revokeAccountDeviceDialog"
        title: "Révoquer cet appareil ?"
        modal: true
        width: 420
        anchors.centerIn: Overlay.overlay
        onClosed: section.chosen = null

        Label {
            width: parent.width
            text: (section.chosen ? section.chosen.name : "") + " perdra l’accès au compte sur le relais. "
                  + "Les données déjà présentes sur cet appareil resteront sur place."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
        }
        footer: DialogButtonBox {
            Button {
                objectName: "confirmRevokeAccountDevice"
                text: "Révoquer"
                onClicked: {
                    const id = section.chosen ? section.chosen.id : ""
                    revoking.close()
                    if (id !== "") section.devices.revoke(id)
                }
            }
            Button {
                text: "Annuler"
                onClicked: revoking.close()
            }
        }
    }
}
