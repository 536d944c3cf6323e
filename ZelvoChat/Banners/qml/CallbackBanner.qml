import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// The call-back strip across the workspace: the request chosen for it, in white on its urgency's
// colour, with « Répondre » and « Ignorer »; under it, the text of the last failed operation until « Fermer ».
// Without either it takes no room. Names come from peers: plain text only.
Column {
    id: strip

    required property CallbackBannerModel model

    objectName: "callbackBanner"
    spacing: 0

    Rectangle {
        objectName: "callback-request-banner"
        width: strip.width
        visible: strip.model.showsAlert
        height: visible ? alertRow.implicitHeight + 24 : 0
        color: strip.model.alertColor
        Accessible.role: Accessible.AlertMessage
        Accessible.name: strip.model.alertTitle

        RowLayout {
            id: alertRow
            anchors.fill: parent
            anchors.margins: Theme.spacingLarge
            spacing: Theme.spacingLarge

            CallbackDirectionIcon {
                outgoing: false
                size: 17
                color: Theme.onFill
                Layout.alignment: Qt.AlignVCenter
            }
            Column {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                spacing: 3
                Label {
                    objectName: "callbackBannerTitle"
                    width: parent.width
                    text: strip.model.alertTitle
                    textFormat: Text.PlainText
                    color: Theme.onFill
                    font.bold: true
                    font.pixelSize: Theme.fontBody
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
                Label {
                    objectName: "callbackBannerDetail"
                    width: parent.width
                    visible: text !== ""
                    text: strip.model.alertDetail
                    textFormat: Text.PlainText
                    color: Theme.onFill
                    font.pixelSize: Theme.fontCaption
                }
            }
            CallbackResponseButton {
                model: strip.model.reply
            }
            Button {
                objectName: "callbackBannerIgnore"
                text: "Ignorer"
                Accessible.name: "Ignorer l’alerte de rappel"
                onClicked: strip.model.dismiss()
            }
        }
    }

    Rectangle {
        objectName: "callbackFeedback"
        width: strip.width
        visible: strip.model.showsFeedback
        height: visible ? feedbackRow.implicitHeight + 20 : 0
        color: strip.palette.window

        RowLayout {
            id: feedbackRow
            anchors.fill: parent
            anchors.margins: Theme.spacingMedium
            spacing: Theme.spacing

            Label {
                objectName: "callbackFeedbackText"
                Layout.fillWidth: true
                text: strip.model.feedback
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
            }
            ToolButton {
                objectName: "callbackFeedbackClose"
                text: "Fermer"
                display: AbstractButton.IconOnly
                icon.source: "qrc:/zelvochat/icons/xmark.svg"
                icon.color: strip.palette.windowText
                Accessible.name: "Fermer"
                ToolTip.visible: hovered
                ToolTip.text: text
                onClicked: strip.model.closeFeedback()
            }
        }
    }
}
