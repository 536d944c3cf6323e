import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// The sheet that schedules the draft: a day stepped back and forth, an hour and a minute, and the
// lifetime the message will have once sent.
Dialog {
    id: dialog

    required property ScheduleSendSheetModel sheet

    objectName: "scheduleSheet"
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    visible: sheet.shown
    padding: 22
    onClosed: sheet.dismiss()

    // An hour or a minute. Digits typed in the field count as much as the arrows, and a click on
    // an arrow moves it by one however long the button is held: the control's own arrows repeat
    // while held, so the click is taken by an area over each arrow before the control sees it.
    component TimeField: SpinBox {
        id: timeField

        editable: true

        TimeArrow {
            field: timeField
            indicator: timeField.up.indicator
            step: 1
        }
        TimeArrow {
            field: timeField
            indicator: timeField.down.indicator
            step: -1
        }
    }

    component TimeArrow: MouseArea {
        required property SpinBox field
        // The arrow it covers; none in a style without arrows.
        required property Item indicator
        required property int step

        x: indicator ? indicator.x : 0
        y: indicator ? indicator.y : 0
        width: indicator ? indicator.width : 0
        height: indicator ? indicator.height : 0
        z: 3
        enabled: step > 0 ? field.value < field.to : field.value > field.from
        onClicked: {
            if (step > 0)
                field.increase()
            else
                field.decrease()
            field.valueModified()
        }
    }

    ColumnLayout {
        spacing: Theme.spacingWide
        width: Math.max(380, implicitWidth)

        Label {
            text: "Programmer l’envoi"
            font.bold: true
        }
        Label {
            text: "Date et heure"
        }
        RowLayout {
            ToolButton {
                objectName: "scheduleDayBack"
                text: "‹"
                enabled: dialog.sheet.canStepBack
                onClicked: dialog.sheet.stepDay(-1)
            }
            Label {
                objectName: "scheduleDay"
                text: dialog.sheet.dayText
            }
            ToolButton {
                objectName: "scheduleDayForward"
                text: "›"
                enabled: dialog.sheet.canStepForward
                onClicked: dialog.sheet.stepDay(1)
            }
            TimeField {
                objectName: "scheduleHour"
                from: 0
                to: 23
                value: dialog.sheet.hour
                onValueModified: dialog.sheet.setHour(value)
            }
            Label {
                text: ":"
            }
            TimeField {
                objectName: "scheduleMinute"
                from: 0
                to: 59
                value: dialog.sheet.minute
                onValueModified: dialog.sheet.setMinute(value)
            }
        }
        Label {
            visible: text.length > 0
            text: dialog.sheet.lifetimeText
            font.pixelSize: Theme.fontSmall
            opacity: 0.7
        }
        RowLayout {
            Item {
                Layout.fillWidth: true
            }
            Button {
                text: "Annuler"
                onClicked: dialog.sheet.dismiss()
            }
            Button {
                objectName: "scheduleConfirm"
                text: "Programmer"
                highlighted: true
                enabled: dialog.sheet.canConfirm
                onClicked: dialog.sheet.confirm()
            }
        }
    }
}
