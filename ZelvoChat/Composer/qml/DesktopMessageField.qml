import QtQuick
import QtQuick.Controls
import ZelvoChat

// The message field: a text area that grows with its text from 32 to 110 points and scrolls past
// that, showing the bar's placeholder while empty. Its controller decides the keys, the paste and
// the drop, and keeps the text and the bar's draft in step.
Item {
    id: field

    required property ChatComposerBarModel bar
    readonly property alias area: area

    implicitHeight: controller.fieldHeight

    ScrollView {
        anchors.fill: parent
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

        TextArea {
            id: area
            objectName: "composer"
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            readOnly: !field.bar.editable
            selectByMouse: true
            placeholderText: field.bar.look.placeholder
            color: Theme.alpha(palette.text, field.bar.look.textOpacity)
            placeholderTextColor: field.bar.look.placeholderFollowsText ? color : palette.placeholderText
            leftPadding: 5
            rightPadding: 5
            topPadding: 7
            bottomPadding: 7
            background: null
            Accessible.name: "Écrire un message…"

            TapHandler {
                acceptedButtons: Qt.RightButton
                onTapped: spelling.popup()
            }
            Menu {
                id: spelling
                objectName: "spellingMenu"
                MenuItem {
                    objectName: "continuousSpelling"
                    text: "Vérifier l’orthographe en tapant"
                    checkable: true
                    checked: field.bar.spelling.continuous
                    onTriggered: field.bar.spelling.continuous = checked
                }
                MenuItem {
                    objectName: "automaticCorrection"
                    text: "Corriger automatiquement"
                    checkable: true
                    checked: field.bar.spelling.automaticCorrection
                    onTriggered: field.bar.spelling.automaticCorrection = checked
                }
            }
        }
    }

    MessageTextView {
        id: controller
        textArea: area
        bar: field.bar
    }

    DropArea {
        objectName: "messageFieldDrop"
        anchors.fill: parent
        onDropped: drop => drop.accepted = controller.dropFiles(drop.urls)
    }
}
