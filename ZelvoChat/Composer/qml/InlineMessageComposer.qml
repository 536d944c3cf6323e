import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// The composer while one of this account's messages is edited: what is edited with the cancel
// button (Escape too), the last failure, then the composer bar holding the text, whose send
// button and Return save it.
ColumnLayout {
    id: inline

    required property InlineMessageEditor editor
    readonly property alias field: bar.field

    spacing: Theme.spacingSmall

    RowLayout {
        Layout.fillWidth: true
        Image {
            source: inline.editor.titleIcon
            sourceSize.width: 12
            sourceSize.height: 12
        }
        Label {
            objectName: "inlineEditTitle"
            text: inline.editor.title
            textFormat: Text.PlainText
            font.pixelSize: Theme.fontSmall
        }
        Item {
            Layout.fillWidth: true
        }
        ToolButton {
            objectName: "cancelInlineEdit"
            enabled: inline.editor.cancelEnabled
            icon.source: "qrc:/zelvochat/icons/xmark.svg"
            icon.width: 11
            icon.height: 11
            display: AbstractButton.IconOnly
            text: inline.editor.cancelName
            Accessible.name: text
            ToolTip.visible: hovered
            ToolTip.text: text
            onClicked: inline.editor.cancelByUser()
        }
    }
    Label {
        objectName: "inlineEditError"
        visible: inline.editor.showsError
        Layout.fillWidth: true
        text: inline.editor.error
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.fontSmall
        color: Theme.error
    }
    ChatComposerBar {
        id: bar
        objectName: "inlineEditBar"
        Layout.fillWidth: true
        bar: inline.editor.bar
    }
    Shortcut {
        sequence: "Esc"
        enabled: inline.visible && inline.editor.active
        onActivated: inline.editor.cancelByUser()
    }
}
