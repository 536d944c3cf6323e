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
            SpinBox {
                objectName: "scheduleHour"
                // Digits typed in the field count as much as the arrows.
                editable: true
                from: 0
                to: 23
                value: dialog.sheet.hour
                onValueModified: dialog.sheet.setHour(value)
            }
            Label {
                text: ":"
            }
            SpinBox {
                objectName: "scheduleMinute"
                editable: true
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
