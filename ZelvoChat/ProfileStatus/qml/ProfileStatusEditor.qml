import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// The own status in writing: the format bar, the one-line field, the templates and the counter,
// then « Enregistrer ». Three layouts: "sheet" (its own title and close button), "inPlace" (the
// same, narrower) and "inline" (« Annuler » and « Enregistrer » under the fields).
ColumnLayout {
    id: form

    required property ProfileStatusEditorModel editor
    property string layout: "sheet"
    // Closes the form.
    signal closeRequested()

    readonly property ProfileStatusEditing editing: form.editor.editing
    readonly property bool framed: form.layout !== "inline"
    readonly property int itemWidth: form.layout === "inPlace" ? 34 : 36

    spacing: Theme.spacingLarge
    enabled: !form.editor.saving
    width: form.framed ? 380 : implicitWidth

    Connections {
        target: form.editor
        function onClosed() { form.closeRequested() }
    }
    Connections {
        target: form.editing
        function onSelectionRequested(start, end) { field.select(start, end) }
    }

    component FormatButton: ToolButton {
        id: button
        property bool lit: false
        required property int itemWidth
        Layout.preferredWidth: itemWidth
        Layout.preferredHeight: 44
        checkable: false
        Accessible.checked: lit
        font.bold: true
        background: Rectangle {
            radius: Theme.radiusTiny
            color: button.lit ? Qt.alpha(Theme.accent, 0.2) : "transparent"
        }
    }

    RowLayout {
        visible: form.framed
        Layout.fillWidth: true
        Label {
            Layout.fillWidth: true
            text: "Statut personnalisé"
            font.bold: true
        }
        ToolButton {
            objectName: "statusEditorClose"
            icon.source: "qrc:/zelvochat/icons/xmark.svg"
            Accessible.name: "Fermer"
            onClicked: form.closeRequested()
        }
    }

    ColumnLayout {
        spacing: Theme.spacing
        Layout.fillWidth: true

        RowLayout {
            objectName: "statusFormatBar"
            spacing: form.layout === "sheet" ? Theme.spacingSmall : 0
            FormatButton {
                itemWidth: form.itemWidth
                objectName: "formatBold"
                text: "G"
                Accessible.name: "Gras"
                lit: form.editing.bold
                onClicked: form.editing.setFormat(0 /* bold */, !lit)
            }
            FormatButton {
                itemWidth: form.itemWidth
                objectName: "formatItalic"
                text: "I"
                font.italic: true
                Accessible.name: "Italique"
                lit: form.editing.italic
                onClicked: form.editing.setFormat(1 /* italic */, !lit)
            }
            FormatButton {
                itemWidth: form.itemWidth
                objectName: "formatUnderline"
                text: "S"
                font.underline: true
                Accessible.name: "Souligner"
                lit: form.editing.underline
                onClicked: form.editing.setFormat(2 /* underline */, !lit)
            }
            FormatButton {
                itemWidth: form.itemWidth
                objectName: "formatStrikethrough"
                text: "B"
                font.strikeout: true
                Accessible.name: "Barrer"
                lit: form.editing.strikethrough
                onClicked: form.editing.setFormat(3 /* strikethrough */, !lit)
            }
            FormatButton {
                itemWidth: form.itemWidth
                objectName: "statusInkMenu"
                text: "🎨"
                Accessible.name: "Couleur du texte"
                onClicked: inkMenu.popup()
                Menu {
                    id: inkMenu
                    MenuItem {
                        text: "Couleur par défaut"
                        onTriggered: form.editing.setInk(-1)
                    }
                    Repeater {
                        model: form.editor.inkTitles
                        MenuItem {
                            id: inkEntry
                            required property string modelData
                            required property int index
                            text: inkEntry.modelData
                            onTriggered: form.editing.setInk(inkEntry.index) // qmllint disable unqualified
                        }
                    }
                }
            }
            FormatButton {
                itemWidth: form.itemWidth
                objectName: "statusFontMenu"
                text: "Aa"
                Accessible.name: "Police du texte"
                onClicked: fontMenu.popup()
                Menu {
                    id: fontMenu
                    Repeater {
                        model: form.editor.typefaceTitles
                        MenuItem {
                            id: typefaceEntry
                            required property string modelData
                            required property int index
                            text: (form.editing.typeface === typefaceEntry.index ? "✓ " : "") + typefaceEntry.modelData // qmllint disable unqualified
                            onTriggered: form.editing.setTypeface(typefaceEntry.index) // qmllint disable unqualified
                        }
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: form.layout === "inPlace" ? 80 : 120
            radius: Theme.radius
            color: Theme.base
            border.width: 1
            border.color: Qt.alpha(Theme.text, 0.25)
            TextEdit {
                id: field
                objectName: "statusField"
                anchors.fill: parent
                anchors.margins: Theme.spacing
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                color: Theme.text
                selectByMouse: true
                persistentSelection: true
                focus: true
                Accessible.name: "Texte du statut"
                Component.onCompleted: {
                    form.editor.attach(field.textDocument)
                    field.forceActiveFocus()
                }
                onCursorPositionChanged: form.editing.select(selectionStart, selectionEnd)
                onSelectionStartChanged: form.editing.select(selectionStart, selectionEnd)
                onSelectionEndChanged: form.editing.select(selectionStart, selectionEnd)
                onInputMethodComposingChanged: form.editing.setComposing(inputMethodComposing)
                // One line: Return, Enter and Tab insert nothing; a paste is plain text.
                Keys.onPressed: function(event) {
                    if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Tab) {
                        event.accepted = true
                    } else if (event.matches(StandardKey.Paste)) {
                        form.editing.paste(form.editor.clipboardText())
                        event.accepted = true
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Button {
                id: templatesButton
                objectName: "statusTemplates"
                text: form.layout === "inPlace" ? "✨" : "✨ Modèles"
                Accessible.name: "Modèles"
                onClicked: templatesPopup.visible ? templatesPopup.close() : templatesPopup.open()
                Popup {
                    id: templatesPopup
                    y: templatesButton.height
                    width: 320
                    height: 330
                    padding: 0
                    ListView {
                        anchors.fill: parent
                        anchors.topMargin: Theme.spacingSmall
                        anchors.bottomMargin: Theme.spacingSmall
                        clip: true
                        model: form.editor.templates
                        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }
                        delegate: ItemDelegate {
                            id: templateEntry
                            required property string modelData
                            required property int index
                            width: templatesPopup.width // qmllint disable unqualified
                            height: Math.max(38, implicitHeight)
                            leftPadding: Theme.spacingLarge
                            rightPadding: Theme.spacingLarge
                            text: templateEntry.modelData
                            enabled: form.editor.templatesEnabled[templateEntry.index] === true // qmllint disable unqualified
                            onClicked: {
                                form.editing.applyTemplate(templateEntry.modelData) // qmllint disable unqualified
                                templatesPopup.close()
                            }
                        }
                    }
                }
            }
            Item { Layout.fillWidth: true }
            Label {
                objectName: "statusCounter"
                text: form.editor.counterText
                color: form.editor.overLimit ? Theme.error : Theme.text
                opacity: form.editor.overLimit ? 1 : 0.6
                font.pixelSize: Theme.fontCaption
                Accessible.name: "Caractères utilisés"
                Accessible.description: form.editing.count + " sur 50"
            }
        }

        Label {
            objectName: "statusError"
            visible: text !== ""
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: form.editor.error
            color: Theme.error
        }
    }

    RowLayout {
        Layout.fillWidth: true
        Item { Layout.fillWidth: true }
        Button {
            visible: !form.framed
            text: "Annuler"
            onClicked: form.closeRequested()
        }
        Button {
            objectName: "statusSave"
            text: "Enregistrer"
            highlighted: true
            enabled: !form.editor.overLimit
            onClicked: form.editor.save()
        }
    }
}
