import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// Along the top of the call: the first participant's request to save the shared notes, for the
// administrator to refuse or to allow for everyone; the others wait their turn. No band, and no
// space, without a request.
Rectangle {
    id: band

    required property CallSharedNotes notes

    objectName: "notesSaveApproval"
    visible: band.notes.firstRequestName !== ""
    implicitHeight: visible ? row.implicitHeight + 20 : 0
    radius: Theme.radiusSmall
    color: Theme.button

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: Theme.spacingMedium
        spacing: Theme.spacingMedium

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: Theme.spacingTiny
            Label {
                objectName: "notesSaveApprovalText"
                Layout.fillWidth: true
                text: band.notes.firstRequestName + " souhaite enregistrer les notes"
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                color: Theme.windowText
            }
            Label {
                objectName: "notesSaveApprovalStatus"
                Layout.fillWidth: true
                visible: text !== ""
                text: band.notes.saveStatus
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.fontSmall
                color: Theme.windowText
                opacity: 0.7
            }
        }
        Button {
            objectName: "notesSaveRefuse"
            Layout.alignment: Qt.AlignVCenter
            text: "Refuser"
            enabled: !band.notes.authorizingSave
            onClicked: band.notes.refuseFirstRequest()
        }
        Button {
            objectName: "notesSaveAllowEveryone"
            Layout.alignment: Qt.AlignVCenter
            text: "Autoriser pour tous"
            highlighted: true
            enabled: !band.notes.authorizingSave
            onClicked: band.notes.allowFirstRequestForEveryone()
        }
    }
}
