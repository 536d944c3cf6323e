import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// The permissions checklist of the introduction sheet: a header with « Terminer », then one row
// per permission with its badge, what it is for and, while the desktop can still ask, a request.
ColumnLayout {
    id: sheet

    required property ApplicationPermissionsView model

    spacing: 0
    Component.onCompleted: sheet.model.refresh()

    RowLayout {
        Layout.fillWidth: true
        Layout.margins: Theme.spacing
        Label {
            Layout.fillWidth: true
            text: "Autorisations"
            font.pixelSize: Theme.fontTitle
            font.bold: true
        }
        Button {
            objectName: "permissionsFinish"
            text: "Terminer"
            highlighted: true
            onClicked: sheet.model.finish()
        }
    }
    Shortcut {
        sequence: "Esc"
        onActivated: sheet.model.finish()
    }
    Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: 1
        color: Qt.alpha(Theme.text, 0.15)
    }
    Label {
        Layout.fillWidth: true
        Layout.topMargin: Theme.spacing
        Layout.leftMargin: Theme.spacing
        text: "Accès de ZelvoChat"
        font.weight: Font.DemiBold
        opacity: 0.7
    }
    Repeater {
        model: sheet.model.rows
        ColumnLayout {
            id: row
            required property applicationPermissionRow modelData
            required property int index
            objectName: "permissionRow"
            Layout.fillWidth: true
            Layout.leftMargin: Theme.spacing
            Layout.rightMargin: Theme.spacing
            Layout.topMargin: 3
            Layout.bottomMargin: 3
            spacing: 4
            RowLayout {
                Layout.fillWidth: true
                Layout.minimumHeight: 34
                spacing: 8
                Label {
                    Layout.fillWidth: true
                    text: row.modelData.title
                    font.weight: Font.DemiBold
                }
                Label {
                    visible: row.modelData.badge !== ""
                    text: row.modelData.granted ? "✓" : "?"
                    color: row.modelData.granted ? Theme.online : Qt.alpha(Theme.text, 0.6)
                    Accessible.name: row.modelData.badge
                    ToolTip.visible: badgeHover.hovered
                    ToolTip.text: row.modelData.badge
                    HoverHandler {
                        id: badgeHover
                    }
                }
            }
            Label {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: row.modelData.explanation
                font.pixelSize: Theme.fontCaption
                opacity: 0.7
            }
            Button {
                objectName: "permissionRequest"
                visible: row.modelData.requestable
                enabled: !sheet.model.requesting // qmllint disable unqualified
                Layout.leftMargin: 24
                text: "Demander l’accès"
                onClicked: sheet.model.request(row.index) // qmllint disable unqualified
            }
        }
    }
    Label {
        Layout.fillWidth: true
        Layout.margins: Theme.spacing
        wrapMode: Text.Wrap
        text: "Tu peux choisir les accès que tu veux activer et les retirer à tout moment dans les réglages système."
        font.pixelSize: Theme.fontCaption
        opacity: 0.7
    }
}
