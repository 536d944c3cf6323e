import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// A conversation's own incoming-call and message sounds. The pickers show what is stored: a pick
// shows once the relay has it; the whole section waits while one is being saved.
ColumnLayout {
    id: entry

    required property ConversationSoundsSectionModel section

    spacing: Theme.spacingTiny
    enabled: entry.section.enabled
    Component.onDestruction: entry.section.stopPreview()

    component SoundRow: RowLayout {
        id: row
        required property bool call
        required property string title
        required property ConversationSoundsSectionModel section
        Layout.fillWidth: true
        Label {
            text: row.title
            Layout.fillWidth: true
        }
        ComboBox {
            objectName: row.call ? "conversationCallSound" : "conversationMessageSound"
            Accessible.name: row.title
            model: row.call ? row.section.callTitles : row.section.messageTitles
            currentIndex: row.call ? row.section.callIndex : row.section.messageIndex
            onActivated: index => row.section.pick(row.call, index)
        }
        ToolButton {
            objectName: row.call ? "conversationCallListen" : "conversationMessageListen"
            text: "▶"
            Accessible.name: "Écouter · " + row.title
            onClicked: row.section.preview(row.call)
        }
    }

    Label {
        text: "ZelvoBeat en solo"
        font.weight: Font.DemiBold
        Accessible.role: Accessible.Heading
    }
    SoundRow {
        call: true
        section: entry.section
        title: "Appel entrant"
    }
    SoundRow {
        call: false
        section: entry.section
        title: "Message reçu"
    }
    Label {
        Layout.fillWidth: true
        text: "Synchronisé avec tes appareils. « Par défaut de l’app » reprend les sons généraux."
        wrapMode: Text.Wrap
        font.pixelSize: Theme.fontCaption
        opacity: 0.7
    }
    Label {
        objectName: "conversationSoundsError"
        visible: entry.section.error !== ""
        Layout.fillWidth: true
        text: entry.section.error
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.fontCaption
        color: Theme.error
    }
}
