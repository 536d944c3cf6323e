import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// The row at the top of the sidebar for a call of the account running on another device.
Rectangle {
    id: callRow

    required property OtherDeviceCallRowModel model

    objectName: "otherDeviceCall"
    visible: callRow.model.shown
    implicitHeight: visible ? column.implicitHeight + 16 : 0
    radius: 8
    color: Qt.rgba(0.19, 0.69, 0.78, 0.16)

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 8
        spacing: 4

        Label {
            text: "Sur un autre appareil"
            font.pixelSize: 11
            opacity: 0.7
        }
        Label {
            Layout.fillWidth: true
            text: callRow.model.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.weight: Font.DemiBold
        }
        Button {
            objectName: "takeOverCall"
            text: "Basculer l’appel sur cet appareil"
            onClicked: callRow.model.takeOver()
        }
    }
}
