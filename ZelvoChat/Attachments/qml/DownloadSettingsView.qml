import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import ZelvoChat

// The download sections of the preferences: automatic downloads and the attachments' folder,
// then the local copies of screen captures. The model decides the texts and the choices; the view
// shows them and answers the folder choosers.
Column {
    id: settings

    required property DownloadSettingsModel model

    spacing: Theme.spacing

    Label {
        text: "Téléchargements"
        font.bold: true
        font.pixelSize: Theme.fontSubtitle
    }
    Switch {
        objectName: "automatic-attachment-downloads"
        text: "Télécharger automatiquement les pièces jointes de moins de 24 Mo"
        checked: settings.model.automaticDownloads
        onToggled: settings.model.automaticDownloads = checked
    }
    RowLayout {
        spacing: Theme.spacingMedium
        Label {
            text: "Dossier des pièces jointes"
        }
        Label {
            objectName: "attachmentFolderName"
            text: settings.model.folderText
            opacity: 0.7
        }
        Button {
            objectName: "attachmentFolderButton"
            text: settings.model.chooseText
            icon.source: "qrc:/zelvochat/icons/folder.svg"
            ToolTip.visible: hovered
            ToolTip.text: "Choisir le dossier des téléchargements de pièces jointes"
            Accessible.name: "Choisir le dossier des téléchargements de pièces jointes"
            onClicked: settings.model.chooseFolder()
        }
    }
    RowLayout {
        spacing: Theme.spacingMedium
        Label {
            text: "Images temporaires"
        }
        Label {
            text: "Images → ZelvoChat → Temporaires"
            opacity: 0.7
        }
    }
    RowLayout {
        spacing: Theme.spacingMedium
        Label {
            text: "Enregistrement manuel d’images"
        }
        Label {
            text: "Images"
            opacity: 0.7
        }
    }
    Label {
        width: settings.width
        wrapMode: Text.Wrap
        font.pixelSize: Theme.fontCaption
        opacity: 0.7
        text: "Les copies temporaires suivent la durée du message. Les images enregistrées manuellement sont conservées."
    }
    Label {
        objectName: "attachmentFolderError"
        visible: text.length > 0
        text: settings.model.error
        color: Theme.error
        font.pixelSize: Theme.fontCaption
    }

    Label {
        topPadding: Theme.spacing
        text: "Captures des partages d’écran"
        font.bold: true
        font.pixelSize: Theme.fontSubtitle
    }
    RowLayout {
        spacing: Theme.spacingMedium
        Label {
            text: "Copie sur cet ordinateur"
        }
        ComboBox {
            objectName: "screenCaptureMode"
            implicitContentWidthPolicy: ComboBox.WidestText
            model: settings.model.captureModes
            currentIndex: settings.model.captureMode
            onActivated: index => settings.model.captureMode = index
        }
    }
    RowLayout {
        spacing: Theme.spacingMedium
        Label {
            text: "Dossier par défaut"
        }
        Label {
            objectName: "captureFolderName"
            text: settings.model.captureFolderText
            opacity: 0.7
        }
    }
    Button {
        objectName: "captureFolderButton"
        text: "Choisir le dossier des captures…"
        icon.source: "qrc:/zelvochat/icons/folder.svg"
        onClicked: settings.model.chooseCaptureFolder()
    }
    Label {
        width: settings.width
        wrapMode: Text.Wrap
        font.pixelSize: Theme.fontCaption
        opacity: 0.7
        text: "Les captures sont envoyées en PNG dans la discussion sélectionnée si tous ses membres sont dans l’appel, sinon dans la discussion d’origine. La copie locale est facultative."
    }
    Label {
        objectName: "captureFolderError"
        visible: text.length > 0
        text: settings.model.captureError
        color: Theme.error
        font.pixelSize: Theme.fontCaption
    }

    FolderDialog {
        objectName: "attachmentFolderDialog"
        currentFolder: settings.model.chooserFolder
        readonly property bool wanted: settings.model.choosing
        onWantedChanged: wanted ? open() : close()
        onAccepted: settings.model.folderChosen(selectedFolder)
        onRejected: settings.model.folderCancelled()
    }
    FolderDialog {
        objectName: "captureFolderDialog"
        currentFolder: settings.model.captureChooserFolder
        readonly property bool wanted: settings.model.choosingCaptureFolder
        onWantedChanged: wanted ? open() : close()
        onAccepted: settings.model.captureFolderChosen(selectedFolder)
        onRejected: settings.model.captureFolderCancelled()
    }
}
