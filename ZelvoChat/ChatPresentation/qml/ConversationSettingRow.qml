import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// A row of a conversation's settings: its symbol, its title, a value and a trailing chevron where
// it leads on. A destructive row writes its title in red; its symbol and value keep the tint.
ItemDelegate {
    id: row

    property string title: ""
    property string symbol: ""
    property string value: ""
    property color tint: "transparent"
    property bool leadsOn: false
    property bool destructive: false

    readonly property color shade: row.tint.a > 0 ? row.tint : Theme.alpha(Theme.windowText, 0.6)

    Layout.fillWidth: true
    implicitHeight: Math.max(38, contentItem.implicitHeight + 8)
    leftPadding: 11
    rightPadding: 11
    text: row.title
    Accessible.name: row.value !== "" ? row.title + ", " + row.value : row.title
    background: Rectangle {
        color: row.down ? Theme.alpha(Theme.windowText, 0.09) : "transparent"
        radius: Theme.radiusTiny
    }
    contentItem: RowLayout {
        spacing: 9
        IconImage {
            Layout.preferredWidth: 19
            visible: row.symbol !== ""
            source: row.symbol
            sourceSize.width: 16
            sourceSize.height: 16
            color: row.shade
            Accessible.ignored: true
        }
        Label {
            Layout.fillWidth: true
            text: row.title
            textFormat: Text.PlainText
            font.pixelSize: Theme.fontSmall
            color: row.destructive ? Theme.error : Theme.windowText
            elide: Text.ElideRight
        }
        Label {
            visible: row.value !== ""
            text: row.value
            textFormat: Text.PlainText
            font.pixelSize: Theme.fontCaption
            color: row.shade
            horizontalAlignment: Text.AlignRight
        }
        IconImage {
            visible: row.leadsOn
            source: "qrc:/zelvochat/icons/chevron-right.svg"
            sourceSize.width: 10
            sourceSize.height: 10
            color: Theme.alpha(Theme.windowText, 0.6)
            Accessible.ignored: true
        }
    }
}
