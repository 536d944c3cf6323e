import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// One conversation of the sidebar: its avatar, its title and its last message. Titles and
// previews come from peers: shown as plain text only.
AbstractButton {
    id: row

    required property string conversationId
    required property string title
    required property string preview
    required property string initials
    required property color avatarColor
    required property bool selected
    required property bool showsSeparator
    required property bool inCall
    required property int unread
    // The label of the group the row opens ("Épinglées"), empty for none.
    required property string groupLabel

    readonly property color ink: row.selected ? "white" : row.palette.windowText

    objectName: "conversationRow"
    text: row.title
    implicitHeight: 58 + topInset
    topInset: row.groupLabel !== "" ? 24 : 0
    topPadding: topInset + 6
    bottomPadding: 6
    hoverEnabled: true
    Accessible.role: Accessible.ListItem
    Accessible.name: row.title
    Accessible.selected: row.selected

    Text {
        objectName: "groupLabel"
        visible: row.groupLabel !== ""
        x: 4
        y: 7
        text: row.groupLabel
        textFormat: Text.PlainText
        color: row.palette.windowText
        opacity: 0.6
        font.pixelSize: 11
        font.weight: Font.DemiBold
    }

    background: Rectangle {
        radius: 8
        color: row.selected ? Qt.rgba(0.025, 0.36, 0.72, 1)
                            : row.hovered ? Qt.rgba(0.5, 0.5, 0.5, 0.1) : "transparent"

        Rectangle {
            visible: row.showsSeparator
            x: 60 + 4
            width: parent.width - x - 4
            height: 1
            anchors.bottom: parent.bottom
            anchors.bottomMargin: -1
            color: row.palette.windowText
            opacity: 0.12
        }
    }

    contentItem: RowLayout {
        spacing: 10

        Rectangle {
            Layout.leftMargin: 4
            Layout.preferredWidth: 42
            Layout.preferredHeight: 42
            radius: 21
            color: row.avatarColor
            border.width: row.inCall ? 2 : 0
            border.color: "#30b0c7"

            Text {
                anchors.centerIn: parent
                text: row.initials
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: 16
                font.weight: Font.DemiBold
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2

            Text {
                Layout.fillWidth: true
                text: row.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: row.ink
                font.pixelSize: 14
                font.weight: Font.DemiBold
            }
            Text {
                Layout.fillWidth: true
                visible: row.preview !== ""
                text: row.preview
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: row.ink
                opacity: 0.7
                font.pixelSize: 12
            }
        }

        Label {
            visible: row.unread > 0
            Layout.rightMargin: 6
            leftPadding: 7
            rightPadding: 7
            topPadding: 2
            bottomPadding: 2
            text: row.unread
            color: "white"
            font.pixelSize: 11
            font.bold: true
            background: Rectangle {
                radius: 10
                color: "#30b0c7"
            }
        }
    }
}
