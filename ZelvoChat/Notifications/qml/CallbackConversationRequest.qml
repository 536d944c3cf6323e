import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import ZelvoChat

// A call-back request between the conversation's two parties: the capsule that says who asked
// whom (in the urgency's colour, with the time it was sent), the callee's answer once there is one,
// and, on the asker's side, the urgency and « Annuler la demande », side by side where they fit,
// else one over the other. Names come from peers: plain text only.
Item {
    id: card

    required property callbackCardRow request
    required property string timeText

    objectName: "callback-conversation-request"
    implicitHeight: column.implicitHeight + 10
    Accessible.role: Accessible.Grouping
    Accessible.name: card.request.header

    ColumnLayout {
        id: column
        y: 5
        width: card.width
        spacing: 5

        ConversationEventRow {
            Layout.fillWidth: true
            text: card.request.header
            timeText: card.timeText
            color: card.request.colour
            CallbackDirectionIcon {
                objectName: "callbackCardIcon"
                outgoing: card.request.outgoing
                size: 15
                color: card.request.colour
            }
        }

        Label {
            objectName: "callback-reply-event"
            visible: card.request.answer.length > 0
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: card.request.answer
            textFormat: Text.PlainText
            font.pixelSize: Theme.fontCaption
            opacity: 0.7
        }

        GridLayout {
            id: actions
            objectName: "callbackCardActions"
            visible: card.request.outgoing
            Layout.alignment: Qt.AlignHCenter
            // A row where both fit across the card, else a column without spacing.
            readonly property bool fitsRow: urgency.implicitWidth + 22 + cancel.implicitWidth <= card.width
            columns: fitsRow ? 2 : 1
            columnSpacing: 22
            rowSpacing: 0

            SentCallbackUrgencyMenu {
                id: urgency
                Layout.alignment: Qt.AlignCenter
                requestId: card.request.id
                urgency: card.request.urgency
            }
            AbstractButton {
                id: cancel
                objectName: "callback-cancel"
                Layout.alignment: Qt.AlignCenter
                text: "Annuler la demande"
                enabled: !SentCallbackRequests.working
                implicitWidth: implicitContentWidth
                implicitHeight: implicitContentHeight
                Accessible.name: text
                onClicked: SentCallbackRequests.cancel(card.request.id)
                contentItem: RowLayout {
                    spacing: Theme.spacingCompact
                    opacity: cancel.enabled ? 1 : 0.5
                    Label {
                        text: cancel.text
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.fontCaption
                        color: card.request.colour
                    }
                    IconImage {
                        source: "qrc:/zelvochat/icons/xmark-circle.svg"
                        sourceSize.width: 12
                        sourceSize.height: 12
                        color: card.request.colour
                        Accessible.ignored: true
                    }
                }
            }
        }
    }
}
