import QtQuick
import QtQuick.Controls
import ZelvoChat

// The problem report asked from a conversation, until the problem-report form lands: the
// composer's timings of the last quarter of an hour that the report carries, one per line.
Dialog {
    id: sheet
    objectName: "conversationReport"

    required property WorkspaceModel report

    anchors.centerIn: parent
    width: Math.min(parent.width - 24, 460)
    modal: true
    visible: sheet.report.showsConversationReport
    title: "Signaler un problème"
    standardButtons: Dialog.Close
    onRejected: sheet.report.closeSheet()

    Column {
        width: parent.width
        spacing: Theme.spacingCompact
        Label {
            text: "Mesures récentes de ZelvoChat"
            font.bold: true
        }
        TextArea {
            objectName: "conversationReportTimings"
            width: parent.width
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            text: sheet.report.sheetTimings
            placeholderText: "Aucune mesure récente"
        }
        Label {
            objectName: "conversationReportNote"
            visible: sheet.report.sheetTimings !== ""
            width: parent.width
            wrapMode: Text.Wrap
            opacity: 0.7
            font.pixelSize: Theme.fontCaption
            text: "Le rapport inclut les durées récentes de saisie, de préparation des photos et d’envoi si cette option est activée."
        }
    }
}
