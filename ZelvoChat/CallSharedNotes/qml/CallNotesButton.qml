import QtQuick
import QtQuick.Controls
import ZelvoChat

// Opens the call's shared notes on the host whose content holds this button, or closes them
// there; absent outside an enabled host and while the notes cannot be used in this call.
Button {
    id: button

    // The host of the content this button stands in; none: no button.
    property CallNotesHostModel notesHost: null

    objectName: "callNotesButton"
    visible: button.notesHost !== null && button.notesHost.buttonShown
    checkable: false
    checked: button.notesHost !== null && button.notesHost.buttonSelected
    icon.source: "qrc:/zelvochat/icons/doc-text.svg"
    text: button.notesHost !== null ? button.notesHost.buttonTitle : ""
    display: AbstractButton.IconOnly
    ToolTip.visible: hovered
    ToolTip.text: "Notes partagées"
    Accessible.name: button.text
    Accessible.checked: button.checked
    onClicked: button.notesHost.pressButton()
}
