import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import ZelvoChat

// A contact's availability in a few short lines (focus, status, the next absence), then their
// status message; nothing without a profile.
ColumnLayout {
    id: line

    required property ContactPresenceLineModel model
    readonly property color accent: Theme.accentOn(line.palette.window)

    spacing: Theme.spacingTiny

    Repeater {
        model: line.model.lines
        delegate: RowLayout {
            id: row
            required property presenceLine modelData
            objectName: "contactPresenceLine"
            property string text: row.modelData.text
            spacing: Theme.spacingSmall
            IconImage {
                source: "qrc:/zelvochat/icons/" + row.modelData.symbol.replace(/\./g, "-") + ".svg"
                sourceSize.width: 12
                sourceSize.height: 12
                color: row.modelData.orange ? Theme.unavailable : row.modelData.accent ? line.accent : line.palette.windowText // qmllint disable unqualified
                opacity: row.modelData.orange || row.modelData.accent ? 1 : 0.6
            }
            Label {
                Layout.fillWidth: true
                text: row.modelData.text
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.fontCaption
                color: row.modelData.orange ? Theme.unavailable : line.palette.windowText // qmllint disable unqualified
                opacity: row.modelData.orange ? 1 : 0.7
                ToolTip.visible: tip.hovered && row.modelData.tooltip !== ""
                ToolTip.text: row.modelData.tooltip
                HoverHandler { id: tip }
            }
        }
    }
    StatusMessageText {
        objectName: "contactStatusMessage"
        visible: line.model.showsMessage
        Layout.fillWidth: true
        Layout.preferredHeight: implicitHeight
        message: line.model.message
        accent: line.palette.windowText
        dark: Theme.dark
        pixelSize: Theme.fontBody
    }
}
