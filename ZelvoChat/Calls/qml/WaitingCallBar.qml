import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// The strip above the call: merge proposals and join requests with their answers, the call on
// hold and the last waiting-call message.
Pane {
    id: bar

    required property WaitingCallBarModel model

    objectName: "waitingCallBar"
    visible: bar.model.shown
    leftPadding: 12
    rightPadding: 12
    topPadding: 8
    bottomPadding: 8

    ColumnLayout {
        anchors.fill: parent
        spacing: 8

        // A column, not the layout itself: the rows come and go with the model.
        Column {
            Layout.fillWidth: true
            spacing: 8

            Repeater {
                model: bar.model.proposals
                delegate: RowLayout {
                    id: proposal

                    required property string key
                    required property string text
                    required property bool actionable

                    width: bar.availableWidth // qmllint disable unqualified
                    Label {
                        Layout.fillWidth: true
                        text: proposal.text
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                    }
                    Label {
                        text: "Proposition"
                        opacity: 0.7
                    }
                    Button {
                        text: "Inviter"
                        enabled: proposal.actionable
                        onClicked: bar.model.answerProposal(proposal.key, true) // qmllint disable unqualified
                    }
                    Button {
                        text: "Ignorer"
                        enabled: proposal.actionable
                        onClicked: bar.model.answerProposal(proposal.key, false) // qmllint disable unqualified
                    }
                }
            }
        }
        // A column, not the layout itself: the rows come and go with the model.
        Column {
            Layout.fillWidth: true
            spacing: 8

            Repeater {
                model: bar.model.requests
                delegate: RowLayout {
                    id: request

                    required property string key
                    required property string text
                    required property bool actionable

                    objectName: "joinRequestRow"
                    width: bar.availableWidth // qmllint disable unqualified
                    Label {
                        Layout.fillWidth: true
                        text: request.text
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                    }
                    Label {
                        text: "Demande"
                        opacity: 0.7
                    }
                    Button {
                        text: "Accepter"
                        enabled: request.actionable
                        onClicked: bar.model.answerRequest(request.key, true) // qmllint disable unqualified
                    }
                    Button {
                        text: "Refuser"
                        enabled: request.actionable
                        onClicked: bar.model.answerRequest(request.key, false) // qmllint disable unqualified
                    }
                }
            }
        }
        Label {
            visible: bar.model.showsHeldCall
            text: bar.model.heldCallText
            textFormat: Text.PlainText
            font.weight: Font.Medium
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
