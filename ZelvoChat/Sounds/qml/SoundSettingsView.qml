pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import ZelvoChat

// The sound page: a category of sound slots, one row each, and for messages the sounds of the
// quick reactions. A file of the user's own opens from a row's "ton propre riddim…".
ColumnLayout {
    id: page

    required property SoundSettingsModel model

    spacing: Theme.spacing

    // Leaving the page stops what it plays, and closes a clip editor left open.
    onVisibleChanged: if (!visible) {
        page.model.closeEditor()
        page.model.stopPreview()
    }

    Label {
        text: "ZelvoBeat"
        font.bold: true
        font.pixelSize: Theme.fontSubtitle
    }
    TabBar {
        id: categories
        objectName: "soundCategories"
        Accessible.name: "Catégorie de sons"
        currentIndex: page.model.category
        onCurrentIndexChanged: page.model.category = currentIndex
        Repeater {
            model: page.model.categories
            TabButton {
                required property string modelData
                text: modelData
                width: implicitWidth
            }
        }
    }
    Label {
        visible: !page.model.connected
        text: "Connecte-toi pour partager tes réglages de son entre tes appareils."
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
    }
    Repeater {
        model: page.model.rowCount
        delegate: SoundSettingRow {
            id: slotRow
            required property int index
            Layout.fillWidth: true
            slot: page.model.rowAt(slotRow.index)
            connected: page.model.connected
        }
    }
    Label {
        visible: page.model.reactionRowCount > 0
        text: "Sons par réaction"
        font.bold: true
    }
    Repeater {
        model: page.model.reactionRowCount
        delegate: SoundSettingRow {
            id: reactionRow
            required property int index
            Layout.fillWidth: true
            slot: page.model.reactionRowAt(reactionRow.index)
            connected: page.model.connected
        }
    }
    Label {
        objectName: "soundImportError"
        visible: page.model.error !== ""
        text: page.model.error
        color: Theme.error
        font.pixelSize: Theme.fontSmall
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
    }

    SoundClipEditor {
        editor: page.model.editor
    }

    FileDialog {
        id: importDialog
        title: "Choisir un son"
        nameFilters: ["Sons (*.mp3 *.m4a *.wav *.aac *.ogg *.flac)"]
        onAccepted: page.model.importUrl(selectedFile)
    }
    Connections {
        target: page.model
        function onImportRequested() { importDialog.open() }
    }
}
