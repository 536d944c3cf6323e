import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// The clip editor over the sound page: where the excerpt of the imported file starts, how long
// it lasts, a listen button, and "Utiliser" to keep it. The model decides every bound and text.
Dialog {
    id: sheet

    property SoundClipEditorModel editor: null

    objectName: "soundClipEditor"
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    width: 420
    height: 300
    padding: Theme.spacingWide
    title: sheet.editor ? sheet.editor.title : ""
    // While the excerpt is being stored the sheet stays.
    closePolicy: sheet.editor && sheet.editor.saving ? Popup.NoAutoClose : Popup.CloseOnEscape
    onEditorChanged: sheet.editor ? sheet.open() : sheet.close()
    onClosed: if (sheet.editor) sheet.editor.cancel()

    ColumnLayout {
        anchors.fill: parent
        spacing: Theme.spacing
        enabled: sheet.editor !== null && !sheet.editor.saving

        Label {
            text: sheet.editor ? sheet.editor.name : ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            Layout.fillWidth: true
        }
        GridLayout {
            visible: sheet.editor !== null && sheet.editor.showsSliders
            columns: 3
            columnSpacing: Theme.spacing
            Layout.fillWidth: true
            Label { text: "Début" }
            Slider {
                id: startSlider
                objectName: "clipStart"
                Layout.fillWidth: true
                from: 0
                to: sheet.editor ? sheet.editor.startMaximum : 0
                value: sheet.editor ? sheet.editor.start : 0
                Accessible.name: "Début de l’extrait"
                onMoved: if (sheet.editor) sheet.editor.start = startSlider.value
            }
            Label { text: sheet.editor ? sheet.editor.startText : "" }
            Label { text: "Durée" }
            Slider {
                id: lengthSlider
                objectName: "clipLength"
                Layout.fillWidth: true
                visible: sheet.editor !== null && sheet.editor.showsLengthSlider
                from: sheet.editor ? sheet.editor.lengthMinimum : 0
                to: sheet.editor ? sheet.editor.lengthMaximum : 0
                value: sheet.editor ? sheet.editor.length : 0
                Accessible.name: "Durée de l’extrait"
                onMoved: if (sheet.editor) sheet.editor.length = lengthSlider.value
            }
            Label { text: sheet.editor ? sheet.editor.lengthText : "" }
        }
        Button {
            text: "Écouter l’extrait"
            icon.source: "qrc:/zelvochat/icons/play-fill.svg"
            onClicked: sheet.editor.listen()
        }
        Label {
            visible: sheet.editor !== null && sheet.editor.error !== ""
            text: sheet.editor ? sheet.editor.error : ""
            color: Theme.error
            font.pixelSize: Theme.fontSmall
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
        Item { Layout.fillHeight: true }
    }

    // Plain buttons: the sheet closes when the model says so, not on a press.
    footer: Item {
        implicitHeight: buttons.implicitHeight + 2 * Theme.spacingWide
        RowLayout {
            id: buttons
            anchors.fill: parent
            anchors.margins: Theme.spacingWide
            enabled: sheet.editor !== null && !sheet.editor.saving
            spacing: Theme.spacing
            Item { Layout.fillWidth: true }
            Button {
                text: "Annuler"
                onClicked: sheet.editor.cancel()
            }
            Button {
                text: "Utiliser"
                highlighted: true
                onClicked: sheet.editor.use()
            }
        }
    }
}
