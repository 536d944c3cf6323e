import QtQuick
import QtQuick.Controls
import ZelvoChat

// « Copier un diagnostic de l’appel (10 s) », « Mesure en cours… » while it measures, then the
// alert « Diagnostic copié » until its « OK ».
Button {
    id: control

    required property CallPerformanceReportButton button

    objectName: "callDiagnosticButton"
    text: control.button.text
    enabled: control.button.enabled
    ToolTip.visible: hovered
    ToolTip.text: control.button.help
    onClicked: control.button.press()

    Dialog {
        objectName: "callDiagnosticCopied"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 380
        modal: true
        title: "Diagnostic copié"
        // Opened and closed by the model's state; a binding of visible would break at the first close.
        readonly property bool wanted: control.button.copied
        onWantedChanged: wanted ? open() : close()
        onClosed: control.button.dismiss()
        Label {
            objectName: "callDiagnosticCopiedMessage"
            width: parent.width
            wrapMode: Text.Wrap
            text: "Colle le diagnostic pour analyser la charge de cet appel. Il ne contient aucun nom de contact ni contenu de conversation."
        }
        footer: DialogButtonBox {
            Button {
                objectName: "callDiagnosticOk"
                text: "OK"
                // Only closes the alert.
                onClicked: control.button.dismiss()
            }
        }
    }
}
