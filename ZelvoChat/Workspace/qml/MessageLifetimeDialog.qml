import QtQuick
import QtQuick.Controls
import ZelvoChat

// « Modifier la durée… »: the lifetimes a sent message can be given, one button each.
Dialog {
    id: dialog
    objectName: "lifetimeDialog"

    required property TranscriptPaneModel pane

    anchors.centerIn: parent
    modal: true
    title: dialog.pane.lifetimeTitle
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    Column {
        spacing: 4
        Repeater {
            model: dialog.pane.lifetimeChoices
            delegate: Button {
                required property int index
                required property string modelData
                objectName: "lifetimeChoice"
                flat: true
                text: modelData
                onClicked: dialog.pane.chooseLifetime(index) // qmllint disable unqualified
            }
        }
    }
    onRejected: dialog.pane.cancelLifetimeChange()
    Connections {
        target: dialog.pane
        function onLifetimeChoiceChanged() {
            if (dialog.pane.choosingLifetime) dialog.open()
            else dialog.close()
        }
    }
}
