pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// « Modifier la durée… »: the lifetimes a sent message can be given, one button each with the
// lifetime's bubble glyph, its name, and a checkmark on the message's own; the same dialog in a
// direct conversation and in a group.
Dialog {
    id: dialog
    objectName: "lifetimeDialog"

    required property MessageLifetimeChooser chooser

    anchors.centerIn: parent
    modal: true
    title: dialog.chooser.title
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    Column {
        spacing: Theme.spacingSmall
        Repeater {
            model: dialog.chooser.choices
            delegate: Button {
                id: choice
                required property int index
                required property durationChoiceLabel modelData
                objectName: "lifetimeChoice"
                flat: true
                text: choice.modelData.title
                contentItem: RowLayout {
                    spacing: Theme.spacing
                    DurationBubbleIcon {
                        lifetime: choice.modelData.duration
                        size: 17
                    }
                    Label {
                        text: choice.modelData.title
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                    }
                    Image {
                        visible: choice.modelData.selected
                        source: "qrc:/zelvochat/icons/checkmark.svg"
                        sourceSize.width: 13
                        sourceSize.height: 13
                    }
                }
                onClicked: dialog.chooser.choose(choice.index)
            }
        }
    }
    onRejected: dialog.chooser.cancel()
    Connections {
        target: dialog.chooser
        function onChanged() {
            if (dialog.chooser.choosing) dialog.open()
            else dialog.close()
        }
    }
}
