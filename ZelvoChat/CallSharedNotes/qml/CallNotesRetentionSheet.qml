import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// The end-of-meeting sheet: who may find the shared notes again and for how long, then the end
// of the meeting or the way back to the call. Disabled while the notes are being kept.
Popup {
    id: sheet

    required property CallNotesRetentionSheetModel model
    // Whether this place asks the question; another place asks it otherwise.
    property bool here: true

    objectName: "callNotesRetentionSheet"
    visible: sheet.model.shown && sheet.here
    modal: true
    anchors.centerIn: Overlay.overlay
    width: 420
    padding: Theme.spacingPage
    closePolicy: sheet.model.keeping ? Popup.NoAutoClose : Popup.CloseOnEscape
    onClosed: {
        // Closed by the user, not by the question going elsewhere.
        if (sheet.model.shown && sheet.here)
            sheet.model.dismiss()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: Theme.spacingWide
        enabled: !sheet.model.keeping

        Label {
            text: "Notes de la réunion"
            font.bold: true
            font.pixelSize: Theme.fontTitle
        }
        Label {
            text: "Qui peut retrouver les notes ?"
        }
        ComboBox {
            objectName: "notesRetention"
            Layout.fillWidth: true
            model: sheet.model.retentionTitles
            currentIndex: sheet.model.retentionIndex
            Accessible.name: "Qui peut retrouver les notes ?"
            onActivated: index => sheet.model.retentionIndex = index
        }
        Label {
            visible: sheet.model.showsLifetime
            text: "Durée d’accès"
        }
        ComboBox {
            objectName: "notesLifetime"
            visible: sheet.model.showsLifetime
            Layout.fillWidth: true
            model: sheet.model.lifetimeTitles
            currentIndex: sheet.model.lifetimeIndex
            Accessible.name: "Durée d’accès"
            onActivated: index => sheet.model.lifetimeIndex = index
        }
        Label {
            visible: sheet.model.explanation.length > 0
            Layout.fillWidth: true
            text: sheet.model.explanation
            wrapMode: Text.Wrap
            opacity: 0.7
        }
        Label {
            objectName: "notesEndError"
            visible: sheet.model.error.length > 0
            Layout.fillWidth: true
            text: sheet.model.error
            wrapMode: Text.Wrap
            color: Theme.error
        }
        RowLayout {
            Layout.fillWidth: true

            Button {
                text: "Revenir à l’appel"
                Accessible.name: text
                onClicked: sheet.model.dismiss()
            }
            Item {
                Layout.fillWidth: true
            }
            BusyIndicator {
                visible: sheet.model.keeping
                running: visible
                implicitWidth: 24
                implicitHeight: 24
            }
            Button {
                text: "Terminer la réunion"
                highlighted: true
                Accessible.name: text
                onClicked: sheet.model.finish()
            }
        }
    }
}
