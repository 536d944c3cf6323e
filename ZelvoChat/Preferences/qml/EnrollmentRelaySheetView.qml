import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// The relay address sheet: the relay a later enrolment on this computer uses. The model checks
// and stores the address; a refused one shows its reason in red and the sheet stays open.
Dialog {
    id: sheet

    required property EnrollmentRelaySheet relay

    objectName: "enrollmentRelaySheet"
    anchors.centerIn: Overlay.overlay
    width: 450
    padding: Theme.spacingPage
    modal: true
    visible: sheet.relay.shown
    closePolicy: Popup.CloseOnEscape
    onRejected: sheet.relay.cancel()

    ColumnLayout {
        width: parent.width
        spacing: Theme.spacingRoomy

        Label {
            text: "Adresse du relais"
            font.pixelSize: Theme.fontHeadline
            font.bold: true
        }
        TextField {
            objectName: "enrollmentRelayAddress"
            Layout.fillWidth: true
            Accessible.name: "Adresse du relais"
            placeholderText: sheet.relay.placeholder
            inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhUrlCharactersOnly
            text: sheet.relay.address
            onTextEdited: sheet.relay.address = text
        }
        Label {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: "Laisse ce champ vide pour utiliser le relais par défaut."
            font.pixelSize: Theme.fontCaption
            opacity: 0.7
        }
        Label {
            objectName: "enrollmentRelayError"
            Layout.fillWidth: true
            visible: sheet.relay.error.length > 0
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: sheet.relay.error
            color: Theme.error
        }
        RowLayout {
            Layout.fillWidth: true
            Item { Layout.fillWidth: true }
            Button {
                text: "Annuler"
                onClicked: sheet.relay.cancel()
            }
            Button {
                objectName: "enrollmentRelaySave"
                text: "Enregistrer"
                highlighted: true
                onClicked: sheet.relay.save()
            }
        }
    }
}
