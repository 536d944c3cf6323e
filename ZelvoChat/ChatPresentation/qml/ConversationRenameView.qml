import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// The rename sheet's content: the field, whose placeholder is the default name, what the name is
// for, the failure in red, and « Annuler », « Rétablir le nom d’origine » (while an own name is set)
// and « Enregistrer ». Saving, the whole sheet waits; saved, the model says so and its opener closes it.
ColumnLayout {
    id: sheet

    required property ConversationRenameModel rename
    // « Annuler » or « Fermer »: nothing is stored.
    signal cancelled()

    spacing: Theme.spacingRoomy
    enabled: !sheet.rename.saving

    RowLayout {
        Layout.fillWidth: true
        Label {
            Layout.fillWidth: true
            text: sheet.rename.heading
            font.bold: true
            Accessible.role: Accessible.Heading
        }
        ToolButton {
            objectName: "renameClose"
            icon.source: "qrc:/zelvochat/icons/xmark.svg"
            display: AbstractButton.IconOnly
            text: "Fermer"
            ToolTip.visible: hovered
            ToolTip.text: "Fermer"
            onClicked: sheet.cancelled()
        }
    }
    PlainTextField {
        id: field
        objectName: "renameField"
        Layout.fillWidth: true
        text: sheet.rename.title
        plainPlaceholder: sheet.rename.defaultTitle
        Accessible.name: sheet.rename.fieldLabel
        onTextEdited: sheet.rename.title = field.text
        onAccepted: sheet.rename.submit()
    }
    Label {
        Layout.fillWidth: true
        text: sheet.rename.caption
        wrapMode: Text.Wrap
        font.pixelSize: Theme.fontCaption
        opacity: 0.7
    }
    Label {
        objectName: "renameError"
        Layout.fillWidth: true
        visible: sheet.rename.error !== ""
        text: sheet.rename.error
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.fontCaption
        color: Theme.error
    }
    RowLayout {
        Layout.fillWidth: true
        Button {
            objectName: "renameCancel"
            text: "Annuler"
            onClicked: sheet.cancelled()
        }
        Button {
            objectName: "renameRestore"
            visible: sheet.rename.showsRestore
            text: "Rétablir le nom d’origine"
            onClicked: sheet.rename.restore()
        }
        Item { Layout.fillWidth: true }
        Button {
            objectName: "renameSave"
            text: "Enregistrer"
            highlighted: true
            enabled: sheet.rename.canSave
            onClicked: sheet.rename.submit()
        }
    }
}
