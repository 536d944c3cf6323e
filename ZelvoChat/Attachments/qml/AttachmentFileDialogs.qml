import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import ZelvoChat

// The dialogs of an attachment's file requests: the folder chooser when there is nowhere to save,
// the save dialog of an export, and the "Pièce jointe" alert of a failure. Each shows while its
// model asks for it and hands the answer back. They are made once first wanted.
Item {
    id: dialogs

    required property AttachmentFileRequests files

    Loader {
        active: dialogs.files.dialogsMade
        // qmllint disable unqualified
        sourceComponent: Item {
            FolderDialog {
                id: folderChooser
                objectName: "attachmentFolderChooser"
                currentFolder: dialogs.files.dialogFolder
                readonly property bool wanted: dialogs.files.choosingFolder
                onWantedChanged: wanted ? open() : close()
                Component.onCompleted: if (wanted) open()
                onAccepted: dialogs.files.folderChosen(selectedFolder)
                onRejected: dialogs.files.folderCancelled()
            }

            FileDialog {
                id: exportDialog
                objectName: "attachmentExportDialog"
                fileMode: FileDialog.SaveFile
                currentFolder: dialogs.files.dialogFolder
                selectedFile: dialogs.files.exportTarget
                readonly property bool wanted: dialogs.files.exporting
                onWantedChanged: wanted ? open() : close()
                Component.onCompleted: if (wanted) open()
                onAccepted: dialogs.files.exportFinished(selectedFile)
                onRejected: dialogs.files.exportCancelled()
            }

            Dialog {
                objectName: "attachmentError"
                parent: Overlay.overlay
                anchors.centerIn: parent
                width: 360
                modal: true
                title: dialogs.files.errorTitle
                visible: dialogs.files.error.length > 0
                standardButtons: Dialog.Ok
                onClosed: dialogs.files.clearError()
                Label {
                    width: 320
                    text: dialogs.files.error
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                }
            }
        }
        // qmllint enable unqualified
    }
}
