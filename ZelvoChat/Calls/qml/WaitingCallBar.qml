import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import ZelvoChat

// The strip above the call: merge proposals and join requests with their answers, the call on
// hold and the last waiting-call message.
Pane {
    id: bar

    required property WaitingCallBarModel model

    objectName: "waitingCallBar"
    visible: bar.model.shown
    leftPadding: Theme.spacingLarge
    rightPadding: Theme.spacingLarge
    topPadding: Theme.spacing
    bottomPadding: Theme.spacing

    // A row's sign, in the text's colour.
    component Symbol: IconImage {
        property string symbol

        Layout.alignment: Qt.AlignVCenter
        source: "qrc:/zelvochat/icons/" + symbol + ".svg"
        sourceSize.width: 14
        sourceSize.height: 14
        color: palette.windowText
    }

    // A row's answers: a button that opens its two choices, off while a waiting-call action runs.
    component AnswerMenu: Button {
        id: menuButton

        property string acceptText
        property string acceptSymbol
        property string refuseText
        signal answered(bool accept)

        flat: true
        icon.source: "qrc:/zelvochat/icons/chevron-down.svg"
        LayoutMirroring.enabled: true
        Accessible.name: text
        onClicked: answers.popup(menuButton, 0, menuButton.height)

        Menu {
            id: answers

            MenuItem {
                text: menuButton.acceptText
                icon.source: "qrc:/zelvochat/icons/" + menuButton.acceptSymbol + ".svg"
                onTriggered: menuButton.answered(true)
            }
            MenuItem {
                text: menuButton.refuseText
                icon.source: "qrc:/zelvochat/icons/xmark.svg"
                onTriggered: menuButton.answered(false)
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: Theme.spacing

        // A column, not the layout itself: the rows come and go with the model.
        Column {
            Layout.fillWidth: true
            spacing: Theme.spacing

            Repeater {
                model: bar.model.proposals
                delegate: RowLayout {
                    id: proposal

                    required property string key
                    required property string text
                    required property bool actionable

                    width: bar.availableWidth // qmllint disable unqualified
                    Symbol {
                        symbol: "person-badge-plus"
                    }
                    Label {
                        Layout.fillWidth: true
                        text: proposal.text
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                    }
                    AnswerMenu {
                        objectName: "mergeProposalMenu"
                        text: "Proposition"
                        enabled: proposal.actionable
                        acceptText: "Inviter"
                        acceptSymbol: "person-badge-plus"
                        refuseText: "Ignorer"
                        onAnswered: accept => bar.model.answerProposal(proposal.key, accept) // qmllint disable unqualified
                    }
                }
            }
        }
        // A column, not the layout itself: the rows come and go with the model.
        Column {
            Layout.fillWidth: true
            spacing: Theme.spacing

            Repeater {
                model: bar.model.requests
                delegate: RowLayout {
                    id: request

                    required property string key
                    required property string text
                    required property bool actionable

                    objectName: "joinRequestRow"
                    width: bar.availableWidth // qmllint disable unqualified
                    Symbol {
                        symbol: "person-badge-plus"
                    }
                    Label {
                        Layout.fillWidth: true
                        text: request.text
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                    }
                    AnswerMenu {
                        objectName: "joinRequestMenu"
                        text: "Demande"
                        enabled: request.actionable
                        acceptText: "Accepter"
                        acceptSymbol: "checkmark"
                        refuseText: "Refuser"
                        onAnswered: accept => bar.model.answerRequest(request.key, accept) // qmllint disable unqualified
                    }
                }
            }
        }
        RowLayout {
            visible: bar.model.showsHeldCall
            spacing: Theme.spacingSmall
            Symbol {
                symbol: "pause-circle"
            }
            Label {
                objectName: "heldCallLine"
                text: bar.model.heldCallText
                textFormat: Text.PlainText
                font.pixelSize: Theme.fontCaption
                font.weight: Font.Medium
            }
        }
        Label {
            visible: bar.model.showsFeedback
            Layout.fillWidth: true
            text: bar.model.feedback
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            opacity: 0.7
        }
    }
}
