pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import ZelvoChat

// The urgency of a request this account sent: where the relay allows the change, its word with a
// chevron that opens the three urgencies under it (the current one ticked and disabled), else the
// coloured word alone. A choice closes the list at once; the word follows once the relay took it.
Item {
    id: control

    required property string requestId
    // 0 occasion, 1 soon, 2 urgent.
    required property int urgency
    property real minimumHeight: 0
    readonly property SentCallbackRequests sent: SentCallbackRequests

    implicitWidth: control.sent.canSetUrgency ? menuButton.implicitWidth : word.implicitWidth
    implicitHeight: Math.max(control.minimumHeight, control.sent.canSetUrgency ? menuButton.implicitHeight
                                                                                : word.implicitHeight)

    Label {
        id: word
        objectName: "callbackSentUrgencyWord"
        visible: !control.sent.canSetUrgency
        anchors.verticalCenter: parent.verticalCenter
        text: CallbackMarks.word(control.urgency)
        textFormat: Text.PlainText
        font.pixelSize: Theme.fontCaption
        color: CallbackMarks.colour(control.urgency)
    }

    AbstractButton {
        id: menuButton
        objectName: "callback-sent-urgency"
        visible: control.sent.canSetUrgency
        anchors.verticalCenter: parent.verticalCenter
        enabled: !control.sent.working
        implicitWidth: implicitContentWidth
        implicitHeight: Math.max(control.minimumHeight, implicitContentHeight)
        text: CallbackMarks.word(control.urgency)
        Accessible.name: "Urgence de la demande envoyée"
        Accessible.description: CallbackMarks.word(control.urgency)
        onClicked: choices.visible ? choices.close() : choices.open()
        contentItem: RowLayout {
            spacing: 5
            Label {
                text: CallbackMarks.word(control.urgency)
                textFormat: Text.PlainText
                font.pixelSize: Theme.fontCaption
                color: CallbackMarks.colour(control.urgency)
            }
            IconImage {
                source: "qrc:/zelvochat/icons/chevron-down.svg"
                sourceSize.width: 8
                sourceSize.height: 8
                color: CallbackMarks.colour(control.urgency)
                Accessible.ignored: true
            }
        }

        Popup {
            id: choices
            objectName: "callbackSentUrgencyChoices"
            y: menuButton.height + 4
            padding: Theme.spacingLarge
            closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
            Column {
                spacing: 9
                Repeater {
                    model: 3
                    delegate: AbstractButton {
                        id: choice
                        required property int index
                        objectName: "callbackSentUrgency" + choice.index
                        enabled: choice.index !== control.urgency
                        text: CallbackMarks.word(choice.index)
                        implicitWidth: implicitContentWidth
                        implicitHeight: implicitContentHeight
                        onClicked: {
                            choices.close()
                            control.sent.setUrgency(control.requestId, choice.index)
                        }
                        contentItem: RowLayout {
                            spacing: Theme.spacingCompact
                            Label {
                                text: choice.text
                                textFormat: Text.PlainText
                                opacity: choice.enabled ? 1 : 0.6
                            }
                            IconImage {
                                visible: !choice.enabled
                                source: "qrc:/zelvochat/icons/checkmark.svg"
                                sourceSize.width: 12
                                sourceSize.height: 12
                                color: choices.palette.windowText
                            }
                        }
                    }
                }
            }
        }
    }
}
