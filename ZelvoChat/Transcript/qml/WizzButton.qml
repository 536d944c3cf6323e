import QtQuick
import QtQuick.Controls
import ZelvoChat

// The wizz button of a conversation's header, and the alert of a wizz that could not be sent.
// One wizz at a time and the cool-down after it are the model's.
Item {
    id: wizz

    required property WizzButtonModel model

    implicitWidth: 30
    implicitHeight: 30

    ToolButton {
        id: button
        objectName: "wizzButton"
        anchors.fill: parent
        enabled: wizz.model?.canSend ?? false
        display: AbstractButton.IconOnly
        text: "Weed"
        icon.source: "qrc:/zelvochat/icons/wizz-bold.svg"
        icon.width: 20
        icon.height: 18
        icon.color: palette.buttonText
        Accessible.name: "Weed"
        ToolTip.visible: hovered
        ToolTip.text: "Weed"
        onClicked: wizz.model?.trigger()
    }

    Dialog {
        objectName: "wizzError"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 360
        modal: true
        visible: wizz.model?.showsError ?? false
        title: "Weed"
        standardButtons: Dialog.Ok
        onClosed: wizz.model?.dismissError()

        Label {
            width: parent.width
            text: wizz.model?.errorText ?? ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
        }
    }
}
