import QtQuick
import QtQuick.Controls
import QtQml.Models
import ZelvoChat

// The header's hand button: a press asks the contact to call back, or withdraws the request; a
// right click (or a long press) opens the urgencies. A choice runs once the menu has closed.
AbstractButton {
    id: button

    required property CallbackRequestButtonModel model

    objectName: "callback-send"
    implicitWidth: 30
    implicitHeight: 30
    enabled: button.model.enabled
    text: button.model.title
    Accessible.name: button.model.title
    Accessible.description: button.model.accessibleValue
    ToolTip.visible: hovered
    ToolTip.text: button.model.title
    onClicked: button.model.press()
    onPressAndHold: urgencies.popup()

    background: Rectangle {
        radius: Theme.radiusSmall
        color: button.model.requested
               ? Theme.alpha(button.model.tint, 0.18)
               : "transparent"
    }
    contentItem: Item {
        CallbackHandIcon {
            objectName: "callbackSendHand"
            visible: !button.model.requested
            anchors.centerIn: parent
            width: 17
            height: 17
            asset: "CallbackWaveBold"
            color: button.palette.buttonText
        }
        CallbackDirectionIcon {
            objectName: "callbackSendArrow"
            visible: button.model.requested
            anchors.centerIn: parent
            outgoing: true
            size: 17
            color: button.model.tint
        }
    }

    // On an item of its own: a handler on the button makes it take every mouse button, and a
    // right click then asked for the call back as well as opening the urgencies.
    Item {
        anchors.fill: parent

        TapHandler {
            acceptedButtons: Qt.RightButton
            onTapped: urgencies.popup()
        }
    }

    // The same choices as the button's own actions for assistive tools: one accessible child each.
    Repeater {
        model: button.model.choices
        delegate: Item {
            id: action
            required property callbackUrgencyChoice modelData
            objectName: "callbackUrgencyAction" + action.modelData.urgency
            enabled: action.modelData.enabled
            Accessible.role: Accessible.Button
            Accessible.name: action.modelData.word
            Accessible.onPressAction: {
                if (!action.enabled) return
                const urgency = action.modelData.urgency
                Qt.callLater(() => button.model.choose(urgency))
            }
        }
    }

    Menu {
        id: urgencies
        objectName: "callbackUrgencyMenu"

        Instantiator {
            model: button.model.choices
            onObjectAdded: (index, object) => urgencies.insertItem(index, object)
            onObjectRemoved: (index, object) => urgencies.removeItem(object)
            delegate: MenuItem {
                required property callbackUrgencyChoice modelData
                objectName: "callbackUrgency" + modelData.urgency
                text: modelData.word
                icon.source: modelData.icon
                enabled: modelData.enabled
                onTriggered: {
                    const urgency = modelData.urgency
                    Qt.callLater(() => button.model.choose(urgency))
                }
            }
        }
    }
}
