import QtQuick
import QtQuick.Controls
import ZelvoChat

// « Message »: a reaction that could not be written, with the error.
Dialog {
    id: failure
    objectName: "reactionError"

    property BubbleReactions reactions: null

    title: "Message"
    modal: true
    anchors.centerIn: Overlay.overlay
    standardButtons: Dialog.Ok
    onClosed: if (failure.reactions) failure.reactions.dismissError()
    Label {
        text: failure.reactions ? failure.reactions.actionError : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
    }
}
