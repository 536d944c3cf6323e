import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import ZelvoChat

// « On ne t’entend plus »: the small red notice of a microphone that no longer reaches the others,
// exactly as large as its contents. It takes no click: what lies below it gets them.
Rectangle {
    id: notice

    objectName: "callAudioInterruptionNotice"
    implicitWidth: row.implicitWidth + 36
    implicitHeight: row.implicitHeight + 28
    radius: Theme.radiusLarge
    color: Qt.rgba(0.58, 0.07, 0.14, 1)

    Accessible.role: Accessible.AlertMessage
    Accessible.name: "On ne t’entend plus"
    Accessible.description: "Connexion audio interrompue"

    RowLayout {
        id: row

        anchors.centerIn: parent
        spacing: Theme.spacingLarge

        IconImage {
            source: "qrc:/zelvochat/icons/mic-slash.svg"
            sourceSize.width: 22
            sourceSize.height: 22
            color: Theme.onFill
            Accessible.ignored: true
        }
        ColumnLayout {
            spacing: Theme.spacingSmall

            Label {
                text: "On ne t’entend plus"
                textFormat: Text.PlainText
                color: Theme.onFill
                font.weight: Font.DemiBold
                font.pixelSize: Theme.fontLarge
                Accessible.ignored: true
            }
            Label {
                text: "Connexion audio interrompue"
                textFormat: Text.PlainText
                color: Theme.onFill
                font.pixelSize: Theme.fontSmall
                Accessible.ignored: true
            }
        }
    }
}
