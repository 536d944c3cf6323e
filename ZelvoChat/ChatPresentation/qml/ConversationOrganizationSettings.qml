import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// « Organisation » of a conversation's settings, or, `destructive`, its « Supprimer la
// conversation… » at the end of the panel: pin and archive act at once on this device; deleting
// asks first, and its failure stays in red under the row.
ColumnLayout {
    id: entry

    required property ConversationOrganizationSettingsModel settings
    required property bool destructive

    spacing: Theme.spacingTiny

    ItemDelegate {
        objectName: "pinRow"
        Layout.fillWidth: true
        visible: !entry.destructive
        text: entry.settings.pinText
        icon.source: entry.settings.pinSymbol === "pin" ? "qrc:/zelvochat/icons/pin.svg"
                                                         : "qrc:/zelvochat/icons/pin-slash.svg"
        onClicked: entry.settings.togglePinned()
    }
    ItemDelegate {
        objectName: "archiveRow"
        Layout.fillWidth: true
        visible: !entry.destructive && entry.settings.showsArchive
        text: entry.settings.archiveText
        icon.source: "qrc:/zelvochat/icons/archivebox.svg"
        onClicked: entry.settings.archive()
    }
    ItemDelegate {
        objectName: "deleteConversationRow"
        Layout.fillWidth: true
        visible: entry.destructive
        enabled: !entry.settings.working
        text: "Supprimer la conversation…"
        icon.source: "qrc:/zelvochat/icons/trash.svg"
        icon.color: Theme.error
        palette.text: Theme.error
        palette.buttonText: Theme.error
        onClicked: entry.settings.askDelete()
    }
    Label {
        objectName: "deleteConversationError"
        visible: entry.destructive && entry.settings.error !== ""
        Layout.fillWidth: true
        text: entry.settings.error
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.fontCaption
        color: Theme.error
    }

    Dialog {
        objectName: entry.destructive ? "deleteConversationConfirmation" : ""
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        // Opened and closed by the model's state; a binding of visible would break at the first close.
        readonly property bool wanted: entry.destructive && entry.settings.deleting
        onWantedChanged: wanted ? open() : close()
        title: "Supprimer la conversation ?"
        onClosed: entry.settings.dismissDelete()
        footer: DialogButtonBox {
            Button {
                text: "Annuler"
                onClicked: entry.settings.dismissDelete()
            }
            Button {
                objectName: "deleteConversationConfirm"
                text: "Supprimer la conversation"
                palette.buttonText: Theme.error
                onClicked: entry.settings.confirmDelete()
            }
        }
    }
}
