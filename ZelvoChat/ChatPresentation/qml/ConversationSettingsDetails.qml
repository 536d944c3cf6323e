import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// A row that opens a small sheet: its title and « Fermer » over what it holds (made while it shows).
ConversationSettingRow {
    id: details

    property Component sheetContent: null
    property string sheetName: ""

    leadsOn: true
    onClicked: sheet.open()

    Popup {
        id: sheet
        objectName: details.sheetName
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 440
        height: 360
        modal: true
        padding: Theme.spacingSection
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        ColumnLayout {
            anchors.fill: parent
            spacing: Theme.spacingLarge
            RowLayout {
                Layout.fillWidth: true
                Label {
                    Layout.fillWidth: true
                    text: details.title
                    font.weight: Font.DemiBold
                    Accessible.role: Accessible.Heading
                }
                ToolButton {
                    icon.source: "qrc:/zelvochat/icons/xmark.svg"
                    display: AbstractButton.IconOnly
                    Accessible.name: "Fermer"
                    ToolTip.visible: hovered
                    ToolTip.text: "Fermer"
                    onClicked: sheet.close()
                }
            }
            Loader {
                Layout.fillWidth: true
                Layout.fillHeight: true
                active: sheet.visible
                sourceComponent: details.sheetContent
            }
        }
    }
}
