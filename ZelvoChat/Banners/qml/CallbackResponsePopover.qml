pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// The answer to one request to call back: who asks and how urgently, the estimates (each column at
// least 88 points at the body text's size), « Je ne sais pas » and the call buttons; « Personnalisé… »
// turns it into the day, hour and minute columns. It closes once the relay took the answer. Names
// come from peers: plain text only.
Popup {
    id: popover

    required property CallbackResponseModel model
    readonly property real choiceWidth: 88 * Theme.fontBody / 13

    objectName: "callbackResponsePopover"
    width: 340
    padding: Theme.spacingWide
    visible: popover.model.showing
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onClosed: popover.model.close()

    ColumnLayout {
        width: popover.availableWidth
        spacing: Theme.spacingRoomy

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacing
            ProfileAvatar {
                picture: popover.model.callerPicture
                size: 36
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: Theme.spacingTiny
                Label {
                    objectName: "callbackResponseName"
                    Layout.fillWidth: true
                    text: popover.model.callerName
                    textFormat: Text.PlainText
                    font.bold: true
                    font.pixelSize: Theme.fontBody
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Label {
                    text: "Demande de rappel"
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.fontCaption
                    opacity: 0.7
                }
            }
            Label {
                text: popover.model.urgencyWord
                textFormat: Text.PlainText
                font.pixelSize: Theme.fontCaption
                font.weight: Font.DemiBold
                color: popover.model.urgencyColour
            }
            ToolButton {
                objectName: "callbackResponseClose"
                text: "Fermer les délais"
                display: AbstractButton.IconOnly
                icon.source: "qrc:/zelvochat/icons/xmark.svg"
                icon.color: popover.palette.windowText
                Accessible.name: text
                onClicked: popover.model.close()
            }
        }

        Label {
            text: "Vers quand peux-tu rappeler ?"
            textFormat: Text.PlainText
            font.weight: Font.DemiBold
        }

        GridLayout {
            id: grid
            objectName: "callbackEstimates"
            visible: !popover.model.custom
            Layout.fillWidth: true
            columns: Math.max(1, Math.floor((popover.availableWidth + 8) / (popover.choiceWidth + 8)))
            columnSpacing: Theme.spacing
            rowSpacing: Theme.spacing
            Repeater {
                model: popover.model.estimates
                delegate: Button {
                    id: estimate
                    required property callbackEstimateChoice modelData
                    objectName: "callback-estimate-" + modelData.wire
                    Layout.fillWidth: true
                    Layout.minimumWidth: popover.choiceWidth
                    Layout.minimumHeight: 34
                    // A label wider than its cell wraps inside it rather than being cut short.
                    Layout.preferredWidth: popover.choiceWidth
                    horizontalPadding: Theme.spacingSmall
                    text: modelData.label
                    enabled: !popover.model.working
                    onClicked: popover.model.choose(modelData.wire)
                    contentItem: Label {
                        text: estimate.text
                        textFormat: Text.PlainText
                        font: estimate.font
                        color: estimate.palette.buttonText
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        wrapMode: Text.Wrap
                    }
                }
            }
        }
        Rectangle {
            visible: !popover.model.custom
            Layout.fillWidth: true
            height: 1
            color: Theme.alpha(Theme.neutral, 0.3)
        }
        Flow {
            visible: !popover.model.custom
            Layout.fillWidth: true
            spacing: Theme.spacingMedium
            Button {
                objectName: "callback-estimate-unknown"
                flat: true
                text: "Je ne sais pas"
                enabled: !popover.model.working
                onClicked: popover.model.answerUnknown()
            }
            Button {
                objectName: "callbackResponseAudio"
                flat: true
                text: "Appel audio"
                icon.source: "qrc:/zelvochat/icons/phone-fill.svg"
                enabled: popover.model.callsEnabled
                ToolTip.visible: hovered
                ToolTip.text: text
                onClicked: popover.model.call(false)
            }
            Button {
                objectName: "callbackResponseVideo"
                flat: true
                text: "Appel vidéo"
                icon.source: "qrc:/zelvochat/icons/video-fill.svg"
                enabled: popover.model.callsEnabled
                ToolTip.visible: hovered
                ToolTip.text: text
                onClicked: popover.model.call(true)
            }
        }

        // « Date et heure »: the day, the hour and the minute, within the bounds the picker
        // took when it opened.
        RowLayout {
            objectName: "callbackTimePicker"
            visible: popover.model.custom
            Layout.fillWidth: true
            Accessible.name: "Date et heure"
            Tumbler {
                objectName: "callbackPickerDay"
                Layout.fillWidth: true
                model: popover.model.days
                currentIndex: popover.model.dayIndex
                visibleItemCount: 3
                onMovingChanged: if (!moving) popover.model.dayIndex = currentIndex
            }
            Tumbler {
                objectName: "callbackPickerHour"
                model: 24
                currentIndex: popover.model.hour
                visibleItemCount: 3
                onMovingChanged: if (!moving) popover.model.hour = currentIndex
            }
            Tumbler {
                objectName: "callbackPickerMinute"
                model: 60
                currentIndex: popover.model.minute
                visibleItemCount: 3
                onMovingChanged: if (!moving) popover.model.minute = currentIndex
            }
        }
        RowLayout {
            visible: popover.model.custom
            Layout.fillWidth: true
            Button {
                objectName: "callbackPickerBack"
                text: "Retour"
                onClicked: popover.model.back()
            }
            Item {
                Layout.fillWidth: true
            }
            Button {
                objectName: "callbackPickerSend"
                text: "Envoyer l’heure"
                highlighted: true
                enabled: !popover.model.working
                onClicked: popover.model.sendTime()
            }
        }
    }
}
