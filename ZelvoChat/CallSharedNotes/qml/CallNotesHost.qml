import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import ZelvoChat

// Over the content it covers: the button that opens the call's shared notes, and the notes
// themselves while they show on this host: the editor and saving (the administrator answers the
// requests to save in the call's own band). The rest of the content stays within reach.
Item {
    id: host

    required property CallNotesHostModel model

    // The host's own button, at the edge of its content; a host whose content places the button
    // among its own controls goes without.
    property bool offersToggle: true

    CallNotesButton {
        objectName: host.offersToggle ? "callNotesToggle" : ""
        visible: host.offersToggle && host.model.buttonShown
        notesHost: host.model
        // At the edge, clear of the header's and the composer's buttons.
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.rightMargin: Theme.spacingLarge
        z: 1
        highlighted: host.model.showsOverlay
    }

    // An export ready while this host shows the notes asks where to write it.
    CallNotesFile {
        id: notesFile
        notes: host.model.notes
        notesHost: host.model
        onAsksForFileChanged: if (asksForFile) saveDialog.open()
        onRetry: saveDialog.open()
    }
    FileDialog {
        id: saveDialog
        objectName: "callNotesSaveDialog"
        fileMode: FileDialog.SaveFile
        nameFilters: ["HTML (*.html)"]
        currentFile: notesFile.offeredFile
        onAccepted: notesFile.save(selectedFile)
        onRejected: notesFile.cancel()
    }

    // The panel floats where the geometry puts it; the host tells it its bounds.
    onWidthChanged: host.model.panel.setHostSize(width, height)
    onHeightChanged: host.model.panel.setHostSize(width, height)
    Component.onCompleted: host.model.panel.setHostSize(width, height)

    Rectangle {
        id: overlay
        objectName: "callNotesOverlay"
        visible: host.model.showsOverlay
        x: host.model.panel.x
        y: host.model.panel.y
        width: host.model.panel.width
        height: host.model.panel.height
        z: 2
        radius: Theme.radiusLarge
        color: Theme.window
        border.color: Theme.button
        clip: true

        ColumnLayout {
            anchors.fill: parent
            spacing: 0

            // The header moves the panel and holds saving, folding and closing.
            RowLayout {
                objectName: "callNotesHeader"
                Layout.fillWidth: true
                Layout.margins: Theme.spacingMedium
                spacing: Theme.spacing

                DragHandler {
                    objectName: "callNotesMove"
                    target: null
                    dragThreshold: 3
                    onTranslationChanged: host.model.panel.moveBy(translation.x, translation.y)
                    onActiveChanged: if (!active) host.model.panel.endMove()
                }
                Image {
                    source: "qrc:/zelvochat/icons/doc-text.svg"
                    sourceSize.width: 16
                    sourceSize.height: 16
                }
                Label {
                    Layout.fillWidth: true
                    text: "Notes partagées"
                    font.bold: true
                    elide: Text.ElideRight
                }
                ToolButton {
                    objectName: "callNotesSave"
                    icon.source: "qrc:/zelvochat/icons/square-and-arrow-down.svg"
                    display: AbstractButton.IconOnly
                    text: "Enregistrer les notes"
                    enabled: !host.model.notes.waitingForSave
                    ToolTip.visible: hovered
                    ToolTip.text: text
                    Accessible.name: text
                    onClicked: host.model.notes.requestSave()
                }
                ToolButton {
                    objectName: "callNotesFold"
                    icon.source: host.model.panel.collapsed ? "qrc:/zelvochat/icons/chevron-down.svg"
                                                            : "qrc:/zelvochat/icons/minus.svg"
                    display: AbstractButton.IconOnly
                    text: host.model.panel.foldHelp
                    ToolTip.visible: hovered
                    ToolTip.text: text
                    Accessible.name: text
                    onClicked: host.model.panel.toggleCollapsed()
                }
                ToolButton {
                    objectName: "callNotesClose"
                    icon.source: "qrc:/zelvochat/icons/xmark.svg"
                    display: AbstractButton.IconOnly
                    text: "Fermer les notes"
                    ToolTip.visible: hovered
                    ToolTip.text: text
                    Accessible.name: text
                    onClicked: host.model.close()
                }
            }
            // Folded, the body only hides: the editor page stays loaded.
            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 1
                visible: !host.model.panel.collapsed
                color: Theme.button
            }
            Label {
                objectName: "callNotesError"
                Layout.fillWidth: true
                Layout.margins: Theme.spacingMedium
                visible: !host.model.panel.collapsed && host.model.notes.error !== ""
                text: host.model.notes.error
                color: Theme.error
                wrapMode: Text.Wrap
            }
            // The page's one view, moved here while the notes show on this host; a host that does
            // not show them keeps the view it holds, hidden: what the others write reaches the
            // page before the notes open.
            CallNotesEditorSlot {
                objectName: "callNotesEditor"
                Layout.fillWidth: true
                Layout.fillHeight: true
                visible: !host.model.panel.collapsed && host.model.notes.error === ""
                notes: host.model.notes
                showing: host.model.showsOverlay
            }
            Label {
                objectName: "callNotesSaveStatus"
                Layout.fillWidth: true
                Layout.leftMargin: Theme.spacingMedium
                Layout.rightMargin: Theme.spacingMedium
                Layout.topMargin: Theme.spacingSmall
                visible: !host.model.panel.collapsed && text !== ""
                text: host.model.notes.saveStatus
                wrapMode: Text.Wrap
                font.pixelSize: Theme.fontSmall
                color: Theme.windowText
                opacity: 0.7
            }
            // The footer: the connection, and the grip that resizes the panel.
            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: Theme.spacingMedium
                visible: !host.model.panel.collapsed
                Label {
                    objectName: "callNotesConnection"
                    Layout.fillWidth: true
                    text: host.model.notes.connected ? "Effacées à la fin de l’appel" : "Reconnexion…"
                    font.pixelSize: Theme.fontSmall
                    color: Theme.windowText
                    opacity: 0.7
                }
                Label {
                    objectName: "callNotesResize"
                    padding: 7
                    text: "⤡"
                    color: Theme.windowText
                    Accessible.name: "Redimensionner les notes"
                    DragHandler {
                        target: null
                        dragThreshold: 1
                        onTranslationChanged: host.model.panel.resizeBy(translation.x, translation.y)
                        onActiveChanged: if (!active) host.model.panel.endResize()
                    }
                }
            }
        }
    }
}
