import QtQuick
import QtQuick.Controls
import ZelvoChat

// The small save button that remembers where the call's windows stand; its title is its help
// text and what assistive tools read.
ToolButton {
    id: remember

    required property string title

    objectName: "rememberCallLayout"
    implicitWidth: 28
    implicitHeight: 28
    text: remember.title
    display: AbstractButton.IconOnly
    icon.source: "qrc:/zelvochat/icons/floppy-disk.svg"
    icon.width: 16
    icon.height: 16
    icon.color: Theme.onFill
    Accessible.name: remember.title
    ToolTip.visible: hovered
    ToolTip.text: remember.title
}
