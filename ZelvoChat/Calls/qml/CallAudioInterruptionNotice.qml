import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts

// « On ne t’entend plus »: the small red notice of a microphone that no longer reaches the others,
// exactly as large as its contents. It takes no click: what lies below it gets them.
Rectangle {
    id: notice

    objectName: "callAudioInterruptionNotice"
    implicitWidth: row.implicitWidth + 36
    implicitHeight: row.implicitHeight + 28
    radius: 12
    color: Qt.rgba(0.58, 0.07, 0.14, 1)

    Accessible.role: Accessible.AlertMessage
    Accessible.name: "On ne t’entend plus"
    Accessible.description: "Connexion audio interrompue"

    RowLayout {
        id: row

        anchors.centerIn: parent
        spacing: 12

        IconImage {
            source: "qrc:/zelvochat/icons/mic-slash.svg"
            sourceSize.width: 22
            sourceSize.height: 22
            color: "white"
            Accessible.ignored: true
        }
        ColumnLayout {
            spacing: 4

            Label {
                text: "On ne t’entend plus"
                textFormat: Text.PlainText
                color: "white"
                font.weight: Font.DemiBold
                font.pixelSize: 15
                Accessible.ignored: true
            }
            Label {
                text: "Connexion audio interrompue"
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: 12
                Accessible.ignored: true
            }
        }
    }
}
