import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// « Absence programmée »: the month grid, the marked days with their part of the day, and the
// two buttons. Every rule is the model's; this lays it out.
ColumnLayout {
    id: sheet
    required property ProfilePresenceEditorModel editor
    signal cancelled()

    spacing: Theme.spacingMedium

    Label {
        text: "Absence programmée"
        font.weight: Font.DemiBold
        font.pixelSize: Theme.fontBody
        Layout.alignment: Qt.AlignHCenter
    }

    Label {
        text: "Jours d’absence"
        font.pixelSize: Theme.fontCaption
        font.weight: Font.DemiBold
        opacity: 0.7
    }

    ColumnLayout {
        objectName: "absenceGrid"
        Layout.fillWidth: true
        spacing: Theme.spacingCompact
        enabled: sheet.editor.gridEnabled

        RowLayout {
            Layout.fillWidth: true
            ToolButton {
                objectName: "previousMonth"
                icon.source: "qrc:/zelvochat/icons/chevron-left.svg"
                display: AbstractButton.IconOnly
                Accessible.name: "Mois précédent"
                enabled: sheet.editor.canShowPreviousMonth
                onClicked: sheet.editor.moveMonth(-1)
            }
            Item { Layout.fillWidth: true }
            Label {
                objectName: "monthTitle"
                text: sheet.editor.monthTitle
                font.weight: Font.DemiBold
                Accessible.role: Accessible.Heading
            }
            Item { Layout.fillWidth: true }
            ToolButton {
                objectName: "nextMonth"
                icon.source: "qrc:/zelvochat/icons/chevron-right.svg"
                display: AbstractButton.IconOnly
                Accessible.name: "Mois suivant"
                onClicked: sheet.editor.moveMonth(1)
            }
        }

        GridLayout {
            Layout.fillWidth: true
            columns: 7
            columnSpacing: 3
            rowSpacing: 3
            Repeater {
                model: sheet.editor.weekdays
                delegate: Label {
                    required property string modelData
                    Layout.fillWidth: true
                    Layout.minimumWidth: 10
                    horizontalAlignment: Text.AlignHCenter
                    text: modelData
                    font.pixelSize: Theme.fontTiny
                    opacity: 0.6
                    Accessible.ignored: true
                }
            }
            Repeater {
                model: sheet.editor.cells
                delegate: AbstractButton {
                    id: cell
                    required property absenceGridCell modelData
                    required property int index
                    objectName: modelData.blank ? "absenceBlank" : "absenceDay" + modelData.number
                    Layout.fillWidth: true
                    Layout.minimumWidth: 10
                    Layout.preferredHeight: modelData.blank ? 38 : 42
                    visible: true
                    enabled: !modelData.blank && modelData.enabled
                    opacity: enabled || modelData.blank ? 1 : 0.35
                    checkable: false
                    checked: modelData.selected
                    Accessible.name: modelData.label
                    Accessible.ignored: modelData.blank
                    onClicked: sheet.editor.toggleCell(index) // qmllint disable unqualified
                    background: Rectangle {
                        radius: 7
                        color: cell.modelData.selected
                               ? Theme.alpha(Theme.accent, 0.16) : "transparent"
                    }
                    contentItem: Column {
                        spacing: 3
                        visible: !cell.modelData.blank
                        Label {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: cell.modelData.number
                            font.pixelSize: Theme.fontSmall
                        }
                        Rectangle {
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: 5
                            height: 5
                            radius: 2.5
                            color: cell.modelData.selected ? Theme.accent : "transparent"
                        }
                    }
                }
            }
        }
    }

    Label {
        visible: sheet.editor.days.length > 0
        text: "Absences programmées"
        font.pixelSize: Theme.fontCaption
        font.weight: Font.DemiBold
        opacity: 0.7
    }

    ListView {
        objectName: "absenceDays"
        visible: sheet.editor.days.length > 0
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.minimumHeight: 40
        clip: true
        spacing: Theme.spacingTiny
        model: sheet.editor.days
        delegate: RowLayout {
            id: row
            required property absenceDayRow modelData
            required property int index
            width: ListView.view.width
            Label {
                Layout.fillWidth: true
                text: row.modelData.label
                textFormat: Text.PlainText
            }
            ComboBox {
                objectName: "absencePortion"
                model: sheet.editor.portionTitles // qmllint disable unqualified
                currentIndex: row.modelData.portion
                Accessible.name: row.modelData.label
                onActivated: function (chosen) { sheet.editor.setPortionAt(row.index, chosen) }
            }
            ToolButton {
                objectName: "removeAbsence"
                icon.source: "qrc:/zelvochat/icons/minus.svg"
                icon.color: Theme.danger
                display: AbstractButton.IconOnly
                Accessible.name: "Retirer cette absence"
                ToolTip.visible: hovered
                ToolTip.text: "Retirer cette absence"
                onClicked: sheet.editor.removeAt(row.index) // qmllint disable unqualified
            }
        }
    }

    Item {
        visible: sheet.editor.days.length === 0
        Layout.fillHeight: true
    }

    Label {
        objectName: "absenceError"
        visible: sheet.editor.error !== ""
        Layout.fillWidth: true
        text: sheet.editor.error
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.error
    }

    BusyIndicator {
        visible: !sheet.editor.ready && sheet.editor.error === ""
        running: visible
        Layout.alignment: Qt.AlignHCenter
    }

    RowLayout {
        Layout.fillWidth: true
        Item { Layout.fillWidth: true }
        Button {
            objectName: "cancelAbsences"
            text: "Annuler"
            enabled: !sheet.editor.saving
            onClicked: sheet.cancelled()
        }
        Button {
            objectName: "saveAbsences"
            text: "Enregistrer"
            highlighted: true
            enabled: sheet.editor.ready && !sheet.editor.saving
            onClicked: sheet.editor.confirm()
        }
    }
}
