import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// The gender sheet: the catalogue by category, searched; « Autre » opens a field for words of
// one's own; « Ne pas renseigner » clears the choice. Saving is the model's.
ColumnLayout {
    id: sheet

    required property ProfileGenderEditorModel editor
    signal cancelRequested()

    readonly property color accent: Theme.accentOn(sheet.palette.window)

    spacing: Theme.spacingLarge
    enabled: !sheet.editor.saving

    RowLayout {
        Layout.fillWidth: true
        Label {
            text: "Genre"
            font.pixelSize: Theme.fontTitle
            font.bold: true
            Accessible.role: Accessible.Heading
        }
        Item { Layout.fillWidth: true }
        Button {
            objectName: "cancelGender"
            text: "Annuler"
            onClicked: sheet.cancelRequested()
        }
        Button {
            objectName: "saveGender"
            text: "Enregistrer"
            highlighted: true
            enabled: sheet.editor.canSave
            onClicked: sheet.editor.save()
        }
    }
    Label {
        Layout.fillWidth: true
        text: sheet.editor.visibilityNote
        wrapMode: Text.Wrap
        font.pixelSize: Theme.fontCaption
        opacity: 0.65
    }
    TextField {
        objectName: "genderSearch"
        Layout.fillWidth: true
        placeholderText: "Rechercher un genre"
        text: sheet.editor.search
        onTextEdited: sheet.editor.search = text
    }
    TextField {
        objectName: "ownGenderField"
        visible: sheet.editor.showsCustom
        Layout.fillWidth: true
        placeholderText: "Préciser, si souhaité"
        text: sheet.editor.custom
        onTextEdited: sheet.editor.custom = text
    }
    Label {
        objectName: "genderError"
        visible: sheet.editor.error !== ""
        Layout.fillWidth: true
        text: sheet.editor.error
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.fontCaption
        color: Theme.error
    }
    Label {
        visible: !sheet.editor.isValid
        Layout.fillWidth: true
        text: "Utilise au maximum 80 caractères sur une ligne."
        font.pixelSize: Theme.fontCaption
        color: Theme.error
    }
    ListView {
        objectName: "genderList"
        visible: sheet.editor.categories.length > 0
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        model: sheet.editor.categories
        delegate: Column {
            id: category
            required property genderCategoryRows modelData
            width: ListView.view.width
            Label {
                text: category.modelData.title
                font.weight: Font.DemiBold
                font.pixelSize: Theme.fontSmall
                opacity: 0.65
                topPadding: Theme.spacing
            }
            Repeater {
                model: category.modelData.choices
                delegate: ItemDelegate {
                    id: row
                    required property string modelData
                    objectName: "genderChoice"
                    width: category.width // qmllint disable unqualified
                    text: row.modelData
                    Accessible.role: Accessible.ListItem
                    Accessible.selected: row.modelData === sheet.editor.choice // qmllint disable unqualified
                    onClicked: sheet.editor.select(row.modelData) // qmllint disable unqualified
                    indicator: Label {
                        anchors.right: parent.right
                        anchors.rightMargin: Theme.spacing
                        anchors.verticalCenter: parent.verticalCenter
                        visible: row.modelData === sheet.editor.choice // qmllint disable unqualified
                        text: "✓"
                        color: sheet.accent // qmllint disable unqualified
                    }
                }
            }
        }
    }
    Label {
        objectName: "noGenderFound"
        visible: sheet.editor.categories.length === 0
        Layout.fillWidth: true
        Layout.fillHeight: true
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        text: "🔍\nAucun genre trouvé"
    }
    Button {
        objectName: "clearGender"
        visible: sheet.editor.showsClear
        flat: true
        text: "Ne pas renseigner"
        palette.buttonText: sheet.accent
        onClicked: sheet.editor.clearChoice()
    }
}
