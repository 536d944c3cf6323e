import QtQuick
import QtQuick.Controls

// A text field whose placeholder may carry people's names: it is drawn as plain text where the
// style would draw the field's own placeholder, which reads markup.
TextField {
    id: field

    property string plainPlaceholder: ""

    Text {
        objectName: "plainPlaceholder"
        x: field.leftPadding
        y: field.topPadding
        width: field.width - (field.leftPadding + field.rightPadding)
        height: field.height - (field.topPadding + field.bottomPadding)
        text: field.plainPlaceholder
        textFormat: Text.PlainText
        font: field.font
        color: field.placeholderTextColor
        verticalAlignment: field.verticalAlignment
        visible: !field.length && !field.preeditText
        elide: Text.ElideRight
        renderType: field.renderType
    }
}
