import QtQuick
import QtQuick.Controls
import ZelvoChat

// « Historique des versions »: the shipped notes of every release, newest first, each row opening
// on its notes; « Historique indisponible » when the application ships none it can read.
Dialog {
    id: sheet
    objectName: "releaseHistorySheet"

    required property ReleaseHistoryModel history
    signal closeRequested

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.max(520, Math.min(parent ? parent.width - 2 * Theme.spacingLarge : 520, 640))
    height: Math.max(480, Math.min(parent ? parent.height - 2 * Theme.spacingLarge : 480, 640))
    modal: true
    visible: sheet.history !== null
    title: "Historique des versions"
    closePolicy: Popup.CloseOnEscape
    onRejected: sheet.closeRequested()

    footer: Item {
        implicitHeight: closeButton.implicitHeight + 2 * Theme.spacingCompact
        Button {
            id: closeButton
            objectName: "releaseHistoryClose"
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacingLarge
            anchors.verticalCenter: parent.verticalCenter
            text: "Fermer"
            onClicked: sheet.reject()
        }
    }

    Column {
        objectName: "releaseHistoryUnavailable"
        anchors.centerIn: parent
        spacing: Theme.spacingCompact
        visible: sheet.history !== null && sheet.history.unavailable
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "🕒"
            font.pixelSize: 32
        }
        Label {
            text: "Historique indisponible"
            font.weight: Font.DemiBold
        }
    }

    ScrollView {
        anchors.fill: parent
        visible: sheet.history !== null && !sheet.history.unavailable
        ScrollBar.vertical.policy: ScrollBar.AlwaysOn

        ListView {
            objectName: "releaseHistoryRows"
            model: sheet.history ? sheet.history.rows : []
            spacing: Theme.spacingLarge
            clip: true
            delegate: Rectangle {
                id: row
                required property var modelData
                width: ListView.view ? ListView.view.width - 18 : 0
                height: rowColumn.implicitHeight + 28
                radius: Theme.radiusLarge
                // The faintest fill, at 45 %.
                color: Theme.alpha(Theme.windowText, 0.04)

                Column {
                    id: rowColumn
                    x: 14
                    y: 14
                    width: parent.width - 28
                    spacing: Theme.spacingMedium
                    AbstractButton {
                        id: disclosure
                        objectName: "releaseRow" + row.modelData.build
                        width: parent.width
                        implicitHeight: contentItem.implicitHeight
                        checkable: true
                        checked: row.modelData.expanded
                        onToggled: sheet.history.setExpanded(row.modelData.build, disclosure.checked) // qmllint disable unqualified
                        Accessible.role: Accessible.Heading
                        Accessible.name: row.modelData.title
                        contentItem: Row {
                            spacing: Theme.spacingCompact
                            Label {
                                text: row.modelData.expanded ? "▾" : "▸"
                            }
                            Label {
                                text: row.modelData.title
                                font.weight: Font.DemiBold
                            }
                        }
                    }
                    Column {
                        objectName: "releaseNotes" + row.modelData.build
                        visible: row.modelData.expanded
                        width: parent.width
                        spacing: 9
                        Repeater {
                            model: row.modelData.lines
                            delegate: Label {
                                id: line
                                required property string modelData
                                width: parent ? parent.width : 0
                                wrapMode: Text.Wrap
                                textFormat: Text.PlainText
                                text: line.modelData
                            }
                        }
                        Repeater {
                            model: row.modelData.groups
                            delegate: Column {
                                id: group
                                required property var modelData
                                width: parent ? parent.width : 0
                                spacing: 5
                                Label {
                                    text: group.modelData.title
                                    font.weight: Font.DemiBold
                                    Accessible.role: Accessible.Heading
                                }
                                Repeater {
                                    model: group.modelData.lines
                                    delegate: Label {
                                        id: groupLine
                                        required property string modelData
                                        width: parent ? parent.width : 0
                                        wrapMode: Text.Wrap
                                        textFormat: Text.PlainText
                                        text: groupLine.modelData
                                    }
                                }
                                Label {
                                    visible: group.modelData.empty
                                    text: "Aucun élément."
                                    opacity: 0.6
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
