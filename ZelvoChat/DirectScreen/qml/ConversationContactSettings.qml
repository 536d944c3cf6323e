import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// The rows of a direct conversation's settings that act on the relationship with its contact:
// block and delete while the friendship is active, unblock when this account set the block. Each
// asks for its confirmation first; the last failure shows in red under the rows.
ColumnLayout {
    id: entry

    required property ConversationContactSettingsModel settings

    spacing: Theme.spacingTiny

    ItemDelegate {
        objectName: "blockContactRow"
        Layout.fillWidth: true
        visible: entry.settings.offersBlock
        enabled: !entry.settings.working
        text: "Bloquer le contact…"
        palette.text: Theme.error
        palette.buttonText: Theme.error
        onClicked: entry.settings.askBlock()
    }
    ItemDelegate {
        objectName: "removeContactRow"
        Layout.fillWidth: true
        visible: entry.settings.offersBlock
        enabled: !entry.settings.working
        text: "Supprimer le contact…"
        palette.text: Theme.error
        palette.buttonText: Theme.error
        onClicked: entry.settings.askRemove()
    }
    ItemDelegate {
        objectName: "unblockContactRow"
        Layout.fillWidth: true
        visible: entry.settings.offersUnblock
        enabled: !entry.settings.working
        text: "Débloquer le contact…"
        onClicked: entry.settings.askUnblock()
    }
    Label {
        visible: entry.settings.error !== ""
        Layout.fillWidth: true
        text: entry.settings.error
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.fontCaption
        color: Theme.error
    }

    Dialog {
        objectName: "contactSettingsConfirmation"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        // Opened and closed by the model's state; a binding of visible would break at the first close.
        readonly property bool wanted: entry.settings.confirming
        onWantedChanged: wanted ? open() : close()
        title: entry.settings.confirmationTitle
        // Closed in any way, no action waits any more.
        onClosed: entry.settings.dismiss()
        Label {
            width: parent.width
            text: entry.settings.confirmationMessage
            wrapMode: Text.Wrap
        }
        footer: DialogButtonBox {
            Button {
                text: "Annuler"
                onClicked: entry.settings.dismiss()
            }
            Button {
                objectName: "contactSettingsConfirm"
                text: entry.settings.confirmationTitle
                // Red for block and delete; unblock keeps the text colour of the panel.
                palette.buttonText: entry.settings.confirmationDestructive ? Theme.error : entry.palette.buttonText
                onClicked: entry.settings.confirm()
            }
        }
    }
}
