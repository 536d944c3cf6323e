import QtQuick
import QtQuick.Controls

// A help text that carries people's names: always shown as plain text, never read as markup.
ToolTip {
    id: tip

    delay: 600
    contentItem: Label {
        text: tip.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
    }
}
