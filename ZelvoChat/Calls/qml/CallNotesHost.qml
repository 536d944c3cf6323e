import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// Over the content it covers: the button that opens the call's shared notes, and the notes
// themselves while they show on this host: the editor, saving and, for the administrator, the
// first request to save. The rest of the content stays within reach.
Item {
    id: host

    required property CallNotesHostModel model

    Button {
        objectName: "callNotesToggle"
        visible: host.model.enabled && host.model.notes.available
        // At the edge, clear of the header's and the composer's buttons.
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.rightMargin: host.model.showsOverlay ? overlay.width + 2 * Theme.spacingLarge : Theme.spacingLarge
        z: 1
        icon.source: "qrc:/zelvochat/icons/doc-text.svg"
        text: host.model.showsOverlay ? "Fermer les notes partagées" : "Ouvrir les notes partagées"
        display: AbstractButton.IconOnly
        highlighted: host.model.showsOverlay
        checked: host.model.showsOverlay
        ToolTip.visible: hovered
        ToolTip.text: "Notes partagées"
        Accessible.name: text
        onClicked: host.model.toggle()
    }

    Rectangle {
        id: overlay
        objectName: "callNotesOverlay"
        visible: host.model.showsOverlay
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.margins: Theme.spacingLarge
        width: Math.min(360, host.width / 2)
        radius: Theme.radius
        color: Theme.window
        border.color: Theme.button

        ColumnLayout {
            anchors.fill: parent
            anchors.margins: Theme.spacingLarge
            spacing: Theme.spacing

            Label {
                text: "Notes partagées"
                font.bold: true
            }
            Label {
                objectName: "callNotesError"
                Layout.fillWidth: true
                visible: host.model.notes.error !== ""
                text: host.model.notes.error
                color: Theme.error
                wrapMode: Text.Wrap
            }
            // The editor page, loaded as soon as the notes have a page, shown or not: what the
            // others write reaches it before the notes open.
            Loader {
                objectName: "callNotesEditor"
                Layout.fillWidth: true
                Layout.fillHeight: true
                active: host.model.notes.editor !== null
                // By its address: the web engine loads with the first editor, not with the window.
                source: "qrc:/ZelvoChat/CallNotesEditor.qml"
                onLoaded: item.page = host.model.notes.editor
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.spacing
                Button {
                    objectName: "callNotesSave"
                    text: "Enregistrer"
                    enabled: !host.model.notes.waitingForSave
                    ToolTip.visible: hovered
                    ToolTip.text: "Enregistrer les notes"
                    Accessible.name: "Enregistrer les notes"
                    onClicked: host.model.notes.requestSave()
                }
                Label {
                    objectName: "callNotesSaveStatus"
                    Layout.fillWidth: true
                    text: host.model.notes.saveStatus
                    wrapMode: Text.Wrap
                    color: Theme.windowText
                    opacity: 0.7
                }
            }
            // The administrator answers the first request to save; the others wait their turn.
            RowLayout {
                objectName: "callNotesApproval"
                Layout.fillWidth: true
                visible: host.model.notes.firstRequestName !== ""
                spacing: Theme.spacingMedium
                Label {
                    Layout.fillWidth: true
                    text: host.model.notes.firstRequestName + " souhaite enregistrer les notes"
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                }
                Button {
                    objectName: "callNotesRefuse"
                    text: "Refuser"
                    enabled: !host.model.notes.authorizingSave
                    onClicked: host.model.notes.refuseFirstRequest()
                }
                Button {
                    objectName: "callNotesAllowEveryone"
                    text: "Autoriser pour tous"
                    highlighted: true
                    enabled: !host.model.notes.authorizingSave
                    onClicked: host.model.notes.allowFirstRequestForEveryone()
                }
            }
        }
    }
}
