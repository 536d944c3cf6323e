import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// The banner over the sidebar and the detail column while this device takes part in a call.
Rectangle {
    id: bar

    required property CallCommunicationBarModel model

    objectName: "callBanner"
    visible: bar.model.shown
    implicitHeight: visible ? barRow.implicitHeight + 16 : 0
    color: Theme.callBar

    RowLayout {
        id: barRow
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 10

        Label {
            text: bar.model.status
            color: "white"
            font.weight: Font.DemiBold
        }
        Label {
            Layout.fillWidth: true
            text: bar.model.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: "white"
        }
        // Outside the classic mode the call floats: its room comes into the workspace from here.
        Button {
            objectName: "showCallRoom"
            visible: bar.model.holdsRoom
            text: bar.model.showRoomTitle
            onClicked: bar.model.showRoom()
        }
        Button {
            objectName: "returnToCall"
            text: "Revenir à la conversation"
            onClicked: bar.model.returnToChat()
        }
    }
}
