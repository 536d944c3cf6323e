pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import ZelvoChat

// The details of a message: its versions (« Modifications ») and its reactions (« Réactions »),
// where the chips of this device list their times with a button that withdraws one.
Item {
    id: host

    required property MessageDetailSheet sheet

    Dialog {
        id: dialog
        objectName: "messageDetailSheet"

        parent: Overlay.overlay
        anchors.centerIn: parent
        visible: true
        width: 420
        height: 320
        modal: true
        padding: Theme.spacingSection
        title: host.sheet.title
        closePolicy: Popup.CloseOnEscape
        onClosed: host.sheet.close()

        header: Column {
            spacing: 0
            Label {
                objectName: "messageDetailTitle"
                text: host.sheet.title
                textFormat: Text.PlainText
                font.bold: true
                padding: Theme.spacingLarge
                leftPadding: Theme.spacingSection
            }
            TabBar {
                id: pages
                width: dialog.width
                currentIndex: host.sheet.page
                onCurrentIndexChanged: host.sheet.page = pages.currentIndex
                TabButton {
                    objectName: "detailHistoryPage"
                    text: "Modifications"
                }
                TabButton {
                    objectName: "detailReactionsPage"
                    text: "Réactions"
                }
            }
        }

        ScrollView {
            objectName: "historyPage"
            anchors.fill: parent
            visible: !host.sheet.showsReactions
            ScrollBar.vertical.policy: ScrollBar.AlwaysOn
            contentWidth: availableWidth
            Column {
                width: parent.width
                spacing: Theme.spacingRoomy
                Repeater {
                    model: host.sheet.versions
                    delegate: Column {
                        id: version
                        required property messageVersion modelData
                        width: parent.width
                        spacing: Theme.spacingSmall
                        Label {
                            objectName: "versionLabel"
                            text: version.modelData.label
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.fontCaption
                            opacity: 0.6
                        }
                        TextEdit {
                            objectName: "versionText"
                            width: parent.width
                            text: version.modelData.text
                            textFormat: TextEdit.PlainText
                            readOnly: true
                            selectByMouse: true
                            wrapMode: TextEdit.Wrap
                            color: dialog.palette.windowText
                            opacity: version.modelData.captionless ? 0.6 : 1
                        }
                    }
                }
            }
        }

        Column {
            anchors.fill: parent
            visible: host.sheet.showsReactions
            spacing: Theme.spacingLarge
            ListView {
                id: reactionList
                objectName: "reactionsPage"
                width: parent.width
                height: parent.height - (errorLine.visible ? errorLine.height + 12 : 0)
                clip: true
                spacing: Theme.spacing
                model: host.sheet.reactions
                ScrollBar.vertical: ScrollBar {
                    policy: ScrollBar.AlwaysOn
                }
                Connections {
                    target: host.sheet
                    function onFocusChanged() {
                        if (host.sheet.focusedRow >= 0)
                            reactionList.positionViewAtIndex(host.sheet.focusedRow, ListView.Beginning)
                    }
                }
                delegate: Row {
                    id: group
                    objectName: "reaction-detail-row"
                    required property reactionDetailRow modelData
                    spacing: Theme.spacingLarge
                    Accessible.role: Accessible.Row
                    Accessible.name: group.modelData.emoji
                    Label {
                        width: 32
                        anchors.verticalCenter: parent.verticalCenter
                        horizontalAlignment: Text.AlignHCenter
                        text: group.modelData.emoji
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.fontHeadline
                    }
                    ListView {
                        width: reactionList.width - 44
                        height: 44
                        orientation: ListView.Horizontal
                        spacing: Theme.spacing
                        clip: true
                        model: group.modelData.chips
                        delegate: AbstractButton {
                            id: chip
                            objectName: "reactionChip"
                            required property reactionChip modelData
                            height: 44
                            leftPadding: 7
                            rightPadding: 7
                            hoverEnabled: true
                            ToolTip.visible: chip.hovered
                            ToolTip.text: chip.modelData.caption
                            Accessible.name: chip.modelData.caption
                            Accessible.description: "Afficher les heures des réactions"
                            background: Rectangle {
                                radius: height / 2
                                color: Theme.alpha(Theme.neutral, 0.42 * 0.35)
                            }
                            contentItem: Row {
                                spacing: Theme.spacingCompact
                                ProfileAvatar {
                                    anchors.verticalCenter: parent.verticalCenter
                                    size: 30
                                    picture: chip.modelData.avatar
                                }
                                Label {
                                    objectName: "reactionChipCount"
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: chip.modelData.countText
                                    textFormat: Text.PlainText
                                }
                            }
                            onClicked: host.sheet.inspect(chip.modelData.emoji, chip.modelData.device)

                            Popup {
                                objectName: "reactionTimes"
                                y: chip.height
                                width: Math.min(240, Math.max(170, implicitWidth))
                                padding: Theme.spacingLarge
                                visible: chip.modelData.inspected
                                onClosed: host.sheet.dismissInspection(chip.modelData.emoji, chip.modelData.device)
                                Column {
                                    spacing: Theme.spacing
                                    Label {
                                        text: chip.modelData.name
                                        textFormat: Text.PlainText
                                        font.bold: true
                                    }
                                    Label {
                                        visible: chip.modelData.wroteMessage
                                        text: "A écrit le message"
                                        textFormat: Text.PlainText
                                        font.pixelSize: Theme.fontCaption
                                        opacity: 0.6
                                    }
                                    ListView {
                                        width: 216
                                        height: chip.modelData.timesHeight
                                        spacing: Theme.spacingCompact
                                        clip: true
                                        model: chip.modelData.times
                                        delegate: Row {
                                            id: line
                                            required property reactionTimeLine modelData
                                            required property int index
                                            spacing: Theme.spacingLarge
                                            Label {
                                                objectName: "reactionTime"
                                                width: 170
                                                anchors.verticalCenter: parent.verticalCenter
                                                text: line.modelData.text
                                                textFormat: Text.PlainText
                                                }
                                            ToolButton {
                                                objectName: "withdrawPlacement"
                                                visible: line.modelData.removable
                                                display: AbstractButton.IconOnly
                                                flat: true
                                                padding: 3
                                                implicitWidth: 23
                                                implicitHeight: 23
                                                text: "Retirer cette réaction"
                                                icon.source: "qrc:/zelvochat/icons/xmark.svg"
                                                icon.width: 12
                                                icon.height: 12
                                                icon.color: host.palette.placeholderText
                                                Accessible.name: text
                                                onClicked: host.sheet.withdraw(chip.modelData.emoji, line.index)
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
            Label {
                id: errorLine
                visible: host.sheet.actionError !== ""
                width: parent.width
                wrapMode: Text.Wrap
                text: host.sheet.actionError
                textFormat: Text.PlainText
                color: Theme.error
                font.pixelSize: Theme.fontCaption
            }
        }

        footer: DialogButtonBox {
            Button {
                objectName: "detailClose"
                text: "Fermer"
                onClicked: dialog.close()
            }
        }
    }
}
