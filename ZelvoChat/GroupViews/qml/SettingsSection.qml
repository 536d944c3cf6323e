import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// One section of a conversation's settings: its title, then its rows on a rounded card.
ColumnLayout {
    id: section

    property string title: ""
    default property alias rows: card.data

    Layout.fillWidth: true
    Layout.leftMargin: Theme.spacingLarge
    Layout.rightMargin: Theme.spacingLarge
    spacing: Theme.spacingCompact

    Label {
        visible: section.title !== ""
        text: section.title
        font.weight: Font.DemiBold
        Accessible.role: Accessible.Heading
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: card.implicitHeight + 12
        radius: Theme.radius
        color: Theme.alpha(Theme.neutral, 0.08)
        ColumnLayout {
            id: card
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.topMargin: Theme.spacingCompact
            spacing: 5
        }
    }
}
