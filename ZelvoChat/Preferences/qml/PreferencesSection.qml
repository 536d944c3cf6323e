import QtQuick
import QtQuick.Controls
import ZelvoChat

// A titled group of rows in a pane, with its footer text when it has one.
Column {
    id: section

    property string title
    property string footer
    default property alias rows: content.data

    width: parent ? parent.width : implicitWidth
    spacing: Theme.spacingSmall

    Label {
        visible: section.title.length > 0
        text: section.title
        font.pixelSize: Theme.fontSubtitle
        font.bold: true
    }
    Column {
        id: content
        width: section.width
        spacing: Theme.spacingSmall
    }
    Label {
        visible: section.footer.length > 0
        width: section.width
        wrapMode: Text.Wrap
        text: section.footer
        font.pixelSize: Theme.fontCaption
        opacity: 0.7
    }
}
