import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// « Répondre » of one request to call back, and its popover under it.
Button {
    id: reply

    required property CallbackResponseModel model

    objectName: "callback-reply"
    text: "Répondre"
    icon.source: "qrc:/zelvochat/icons/clock.svg"
    onClicked: reply.model.open()

    CallbackResponsePopover {
        y: reply.height + 6
        x: Math.min(0, reply.width - width)
        model: reply.model
    }
}
