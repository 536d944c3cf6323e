import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// A transcript event as a centred capsule: what the host puts first (an icon), the event's text
// and, after it, the time of the event. The text is plain, whoever wrote it.
Item {
    id: event

    property string text
    property string timeText
    property color color: palette.windowText
    // The capsule's leading drawing.
    default property alias leading: leadingSlot.data

    implicitWidth: capsule.implicitWidth
    implicitHeight: capsule.implicitHeight

    Rectangle {
        id: capsule
        objectName: "conversationEventRow"
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(event.width, implicitWidth)
        implicitWidth: line.implicitWidth + 20
        implicitHeight: line.implicitHeight + 8
        height: implicitHeight
        radius: height / 2
        color: Theme.alpha(Theme.neutral, 0.14)

        RowLayout {
            id: line
            anchors.fill: parent
            anchors.leftMargin: Theme.spacingMedium
            anchors.rightMargin: Theme.spacingMedium
            spacing: Theme.spacingCompact
            Item {
                id: leadingSlot
                Layout.alignment: Qt.AlignVCenter
                implicitWidth: childrenRect.width
                implicitHeight: childrenRect.height
            }
            Label {
                objectName: "conversationEventText"
                Layout.fillWidth: true
                text: event.text
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: event.color
                font.pixelSize: Theme.fontSmall
            }
            Label {
                objectName: "conversationEventTime"
                visible: event.timeText.length > 0
                text: event.timeText
                textFormat: Text.PlainText
                color: event.color
                opacity: 0.7
                font.pixelSize: Theme.fontCaption
            }
        }
    }
}
