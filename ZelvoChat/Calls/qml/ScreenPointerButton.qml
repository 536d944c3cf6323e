import QtQuick
import QtQuick.Controls
import ZelvoChat

// Switches the user's red pointer on over the shared screens, and off.
Button {
    id: button

    required property CallScreenPointer pointer

    objectName: "screenPointerButton"
    checkable: false
    checked: button.pointer.enabled
    padding: Theme.spacingCompact
    contentItem: Item {
        implicitWidth: 16
        implicitHeight: 16

        Rectangle {
            anchors.centerIn: parent
            width: 12
            height: 12
            radius: 6
            color: button.pointer.enabled ? Theme.danger : "transparent"
            border.color: Theme.onFill
            border.width: 1.5
        }
    }
    text: button.pointer.enabled ? "Désactiver le pointeur" : "Montrer avec le pointeur rouge"
    display: AbstractButton.IconOnly
    Accessible.name: button.text
    Accessible.checked: button.pointer.enabled
    ToolTip.visible: hovered
    ToolTip.text: "Pointeur rouge visible par tous les participants"
    onClicked: button.pointer.toggle()
}
