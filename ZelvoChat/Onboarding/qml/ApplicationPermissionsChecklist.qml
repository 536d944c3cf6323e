import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import ZelvoChat

// The rows of the permissions checklist, wherever it shows (the introduction sheet of a first
// start, the preferences' « Autorisations »): one row per permission, folded at first, with its
// badge; unfolded, what it is for and the button to the desktop's settings; while the desktop can
// still ask, a request under the row. Below, the sharing of call availability.
ColumnLayout {
    id: checklist

    required property ApplicationPermissionsView model

    spacing: 0

    Label {
        Layout.fillWidth: true
        Layout.topMargin: Theme.spacing
        Layout.leftMargin: Theme.spacing
        text: "Accès de ZelvoChat"
        font.weight: Font.DemiBold
        opacity: 0.7
    }
    Repeater {
        model: checklist.model.rows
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
            spacing: 7

            // The disclosure's header line: one element, read as its title and its state.
            ItemDelegate {
                objectName: "permissionDisclosure"
                text: row.modelData.title
                Layout.fillWidth: true
                Layout.minimumHeight: 34
                padding: 0
                Accessible.name: row.modelData.badge === "" ? row.modelData.title
                                                             : row.modelData.title + ", " + row.modelData.badge
                onClicked: checklist.model.toggle(row.index) // qmllint disable unqualified
                contentItem: Item {}
                RowLayout {
                    anchors.fill: parent
                    spacing: Theme.spacing
                    IconImage {
                        Layout.preferredWidth: 10
                        Layout.preferredHeight: 10
                        sourceSize.width: 10
                        sourceSize.height: 10
                        source: row.modelData.expanded ? "qrc:/zelvochat/icons/chevron-down.svg"
                                                       : "qrc:/zelvochat/icons/chevron-right.svg"
                        color: Theme.text
                        opacity: 0.6
                        Accessible.ignored: true
                    }
                    Label {
                        Layout.fillWidth: true
                        text: row.modelData.title
                        font.weight: Font.DemiBold
                        elide: Text.ElideRight
                    }
                    IconImage {
                        objectName: "permissionBadge"
                        visible: row.modelData.badge !== ""
                        Layout.leftMargin: Theme.spacingSmall
                        Layout.preferredWidth: 14
                        Layout.preferredHeight: 14
                        sourceSize.width: 14
                        sourceSize.height: 14
                        source: row.modelData.granted ? "qrc:/zelvochat/icons/checkmark.svg"
                              : row.modelData.denied ? "qrc:/zelvochat/icons/xmark.svg"
                              : "qrc:/zelvochat/icons/questionmark-circle.svg"
                        color: row.modelData.granted ? Theme.online
                             : row.modelData.denied ? Theme.error : Qt.alpha(Theme.text, 0.6)
                        Accessible.ignored: true
                        ToolTip.visible: badgeHover.hovered
                        ToolTip.text: row.modelData.badge
                        HoverHandler {
                            id: badgeHover
                        }
                    }
                }
            }
            ColumnLayout {
                objectName: "permissionDetails"
                visible: row.modelData.expanded
                Layout.fillWidth: true
                Layout.leftMargin: 18
                Layout.topMargin: Theme.spacingCompact
                Layout.bottomMargin: Theme.spacingCompact
                spacing: Theme.spacing
                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: row.modelData.explanation
                    font.pixelSize: Theme.fontCaption
                    opacity: 0.7
                }
                Button {
                    objectName: "permissionSettings"
                    visible: row.modelData.settingsTitle !== ""
                    flat: true
                    text: row.modelData.settingsTitle
                    icon.source: "qrc:/zelvochat/icons/arrow-up-right-square.svg"
                    onClicked: checklist.model.openSettings(row.index) // qmllint disable unqualified
                }
            }
            Button {
                objectName: "permissionRequest"
                visible: row.modelData.requestable
                enabled: !checklist.model.requesting // qmllint disable unqualified
                Layout.leftMargin: Theme.spacingPage
                text: "Demander l’accès"
                Accessible.description: row.modelData.title
                onClicked: checklist.model.request(row.index) // qmllint disable unqualified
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

    Label {
        Layout.fillWidth: true
        Layout.leftMargin: Theme.spacing
        text: "Disponibilité partagée"
        font.weight: Font.DemiBold
        opacity: 0.7
    }
    CallAvailabilitySharingToggle {
        Layout.fillWidth: true
        Layout.leftMargin: Theme.spacing
        Layout.rightMargin: Theme.spacing
        Layout.bottomMargin: Theme.spacing
        model: checklist.model
        switchName: "shareCallAvailability"
    }
}
