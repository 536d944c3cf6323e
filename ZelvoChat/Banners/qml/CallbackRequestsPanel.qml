pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import ZelvoChat

// The popover of the rail's « Demandes de rappel », 330 points wide: the header with « Fermer »,
// « À rappeler » (the requests received, each answered, called back or marked done), a divider,
// « Mes demandes » (the requests sent, each with its urgency and « Annuler »), or « Aucune demande
// de rappel active. ». Each list is at most three rows high and scrolls beyond; only the rows in
// sight are made, so a long list opens as fast as a short one. Names come from
// peers: plain text only.
ColumnLayout {
    id: panel

    required property CallbackRequestsPanelModel model
    signal close()

    objectName: "callbackRequestsPanel"
    width: 330 - 32
    spacing: Theme.spacingLarge

    RowLayout {
        Layout.fillWidth: true
        CallbackHandIcon {
            Layout.preferredWidth: 17
            Layout.preferredHeight: 17
            asset: "CallbackWave"
            color: panel.palette.windowText
        }
        Label {
            text: "Demandes de rappel"
            textFormat: Text.PlainText
            font.bold: true
            font.pixelSize: Theme.fontBody
        }
        Item {
            Layout.fillWidth: true
        }
        ToolButton {
            objectName: "callbackRequestsClose"
            text: "Fermer"
            display: AbstractButton.IconOnly
            icon.source: "qrc:/zelvochat/icons/xmark.svg"
            icon.color: panel.palette.windowText
            Accessible.name: text
            onClicked: panel.close()
        }
    }

    // « À rappeler »: the green card of the requests received.
    Rectangle {
        objectName: "callback-inbox"
        visible: panel.model.incoming.length > 0
        Layout.fillWidth: true
        implicitHeight: inbox.implicitHeight + 20
        radius: Theme.radiusLarge
        color: Theme.alpha(Theme.success, 0.06)
        border.color: Theme.alpha(Theme.success, 0.3)
        border.width: 1

        ColumnLayout {
            id: inbox
            anchors.fill: parent
            anchors.margins: Theme.spacingMedium
            spacing: Theme.spacing

            AbstractButton {
                objectName: "callbackInboxHeader"
                Layout.fillWidth: true
                implicitHeight: implicitContentHeight
                text: "À rappeler"
                onClicked: panel.model.toggleExpanded()
                contentItem: RowLayout {
                    Label {
                        text: "↙ À rappeler"
                        textFormat: Text.PlainText
                        font.bold: true
                    }
                    Label {
                        objectName: "callbackInboxCount"
                        text: panel.model.incoming.length
                        font.pixelSize: Theme.fontCaption
                        font.bold: true
                        padding: Theme.spacingSmall
                        background: Rectangle {
                            radius: height / 2
                            color: Theme.alpha(Theme.success, 0.16)
                        }
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                    IconImage {
                        source: "qrc:/zelvochat/icons/chevron-down.svg"
                        sourceSize.width: 10
                        sourceSize.height: 10
                        rotation: panel.model.expanded ? 180 : 0
                        color: panel.palette.windowText
                    }
                }
            }

            ListView {
                objectName: "callbackInboxList"
                visible: panel.model.expanded
                Layout.fillWidth: true
                Layout.preferredHeight: panel.model.inboxHeight
                clip: true
                spacing: Theme.spacingCompact
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}
                model: panel.model.incoming
                delegate: Item {
                    id: received
                    required property callbackPanelRow modelData
                    objectName: "callbackInboxRow"
                    width: ListView.view.width
                    height: 80

                    CallbackUrgencyAccent {
                        objectName: "callbackInboxAccent"
                        anchors.fill: parent
                        urgency: received.modelData.urgency
                        reduceMotion: panel.model.reduceMotion
                    }
                    RowLayout {
                        anchors.fill: parent
                        anchors.margins: Theme.spacing
                        spacing: Theme.spacing
                        AbstractButton {
                            objectName: "callbackInboxOpen"
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            Layout.minimumWidth: 0
                            implicitWidth: 0
                            clip: true
                            text: received.modelData.name
                            onClicked: panel.model.selectIncoming(received.modelData.id)
                            contentItem: RowLayout {
                                spacing: Theme.spacing
                                ProfileAvatar {
                                    picture: received.modelData.picture
                                    size: 32
                                }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 3
                                    Label {
                                        Layout.fillWidth: true
                                        text: received.modelData.name
                                        textFormat: Text.PlainText
                                        font.bold: true
                                        elide: Text.ElideRight
                                    }
                                    Label {
                                        text: received.modelData.urgencyWord
                                        textFormat: Text.PlainText
                                        font.pixelSize: Theme.fontCaption
                                        font.weight: Font.DemiBold
                                        color: received.modelData.urgencyColour
                                    }
                                    Label {
                                        text: received.modelData.date
                                        textFormat: Text.PlainText
                                        font.pixelSize: Theme.fontTiny
                                        opacity: 0.7
                                        Accessible.name: received.modelData.dateLabel
                                    }
                                    Label {
                                        objectName: "callbackInboxTime"
                                        visible: text !== ""
                                        Layout.fillWidth: true
                                        text: received.modelData.callBackTime
                                        textFormat: Text.PlainText
                                        font.pixelSize: Theme.fontTiny
                                        opacity: 0.7
                                        elide: Text.ElideRight
                                    }
                                }
                            }
                        }
                        ColumnLayout {
                            spacing: 5
                            Button {
                                id: replyButton
                                objectName: "callback-reply"
                                Layout.alignment: Qt.AlignHCenter
                                text: "Répondre"
                                font.pixelSize: Theme.fontCaption
                                padding: Theme.spacingSmall
                                onClicked: {
                                    // The answer hangs from the row's own button.
                                    replyPopover.parent = replyButton
                                    panel.model.answer(received.modelData.id)
                                }
                            }
                            RowLayout {
                                spacing: Theme.spacingTiny
                                ToolButton {
                                    implicitWidth: 26
                                    implicitHeight: 26
                                    icon.width: 14
                                    icon.height: 14
                                    text: "Appel audio"
                                    display: AbstractButton.IconOnly
                                    icon.source: "qrc:/zelvochat/icons/phone-fill.svg"
                                    enabled: panel.model.reply.callsEnabled
                                    Accessible.name: text
                                    onClicked: panel.model.call(received.modelData.id, false)
                                }
                                ToolButton {
                                    implicitWidth: 26
                                    implicitHeight: 26
                                    icon.width: 14
                                    icon.height: 14
                                    text: "Appel vidéo"
                                    display: AbstractButton.IconOnly
                                    icon.source: "qrc:/zelvochat/icons/video-fill.svg"
                                    enabled: panel.model.reply.callsEnabled
                                    Accessible.name: text
                                    onClicked: panel.model.call(received.modelData.id, true)
                                }
                                Button {
                                    objectName: "callbackDone"
                                    flat: true
                                    padding: Theme.spacingSmall
                                    text: "Fait"
                                    font.pixelSize: Theme.fontCaption
                                    enabled: !panel.model.working
                                    Accessible.name: received.modelData.doneLabel
                                    onClicked: panel.model.complete(received.modelData.id)
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    Rectangle {
        visible: panel.model.showsDivider
        Layout.fillWidth: true
        height: 1
        color: Theme.alpha(Theme.neutral, 0.3)
    }

    RowLayout {
        visible: panel.model.outgoing.length > 0
        Label {
            text: "↗ Mes demandes"
            textFormat: Text.PlainText
            font.bold: true
        }
        Label {
            objectName: "callbackSentCount"
            text: panel.model.outgoing.length
            font.pixelSize: Theme.fontCaption
            font.bold: true
            padding: Theme.spacingSmall
            background: Rectangle {
                radius: height / 2
                color: Qt.rgba(0, 0.4, 1, 0.16)
            }
        }
    }
    ListView {
        objectName: "callbackSentList"
        visible: panel.model.outgoing.length > 0
        Layout.fillWidth: true
        Layout.preferredHeight: panel.model.sentHeight
        clip: true
        spacing: Theme.spacing
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}
        model: panel.model.outgoing
        delegate: Item {
            id: sent
            required property callbackPanelRow modelData
            objectName: "callbackSentRow"
            width: ListView.view.width
            height: 82

            CallbackUrgencyAccent {
                objectName: "callbackSentAccent"
                anchors.fill: parent
                anchors.margins: 3
                urgency: sent.modelData.urgency
                animate: false
            }
            RowLayout {
                anchors.fill: parent
                anchors.margins: 9
                spacing: Theme.spacing
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 3
                    AbstractButton {
                        objectName: "callbackSentOpen"
                        Layout.fillWidth: true
                        implicitHeight: implicitContentHeight
                        text: sent.modelData.name
                        onClicked: panel.model.selectOutgoing(sent.modelData.id)
                        contentItem: Label {
                            text: sent.modelData.name
                            textFormat: Text.PlainText
                            font.bold: true
                            elide: Text.ElideRight
                        }
                    }
                    SentCallbackUrgencyMenu {
                        requestId: sent.modelData.id
                        urgency: sent.modelData.urgency
                    }
                    Label {
                        text: sent.modelData.date
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.fontTiny
                        opacity: 0.7
                        Accessible.name: sent.modelData.dateLabel
                    }
                    Label {
                        visible: text !== ""
                        Layout.fillWidth: true
                        text: sent.modelData.callBackTime
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.fontTiny
                        opacity: 0.7
                        elide: Text.ElideRight
                    }
                }
                Button {
                    objectName: "callbackSentCancel"
                    text: "Annuler"
                    font.pixelSize: Theme.fontCaption
                    enabled: !SentCallbackRequests.working
                    onClicked: SentCallbackRequests.cancel(sent.modelData.id)
                }
            }
        }
    }

    Label {
        objectName: "callbackRequestsEmpty"
        visible: panel.model.showsEmpty
        topPadding: Theme.spacingWide
        bottomPadding: Theme.spacingWide
        text: "Aucune demande de rappel active."
        textFormat: Text.PlainText
        opacity: 0.7
    }

    // « Répondre » of the row pressed last, under that row's button.
    CallbackResponsePopover {
        id: replyPopover
        x: parent ? Math.min(0, parent.width - width) : 0
        y: parent ? parent.height + 6 : 0
        // Kept inside the window, next to the rail.
        margins: Theme.spacing
        model: panel.model.reply
    }
}
