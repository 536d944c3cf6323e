import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import ZelvoChat

// The problem report form « Signaler un problème »: the report's tab (the crash excerpt, the kind
// of problem, the description), the other options (a crash report file, a picture, a video, the
// technical data), the bar with the failure and « Envoyer le rapport »; once the relay took the
// report, its reference.
Dialog {
    id: sheet
    objectName: "bugReportForm"

    required property BugReportForm form
    // The sheet closed, by its button or Escape, or was put away.
    signal dismissed(form: BugReportForm)

    component BusyIndicatorRow: RowLayout {
        property alias text: busyLabel.text
        BusyIndicator { running: parent.visible; implicitWidth: 24; implicitHeight: 24 }
        Label { id: busyLabel }
    }

    readonly property bool sent: sheet.form.receipt !== ""

    anchors.centerIn: parent
    width: Math.min(parent.width - 24, 560)
    height: Math.min(parent.height - 24, 575)
    modal: true
    title: "Signaler un problème"
    closePolicy: sheet.form.sending ? Popup.NoAutoClose : Popup.CloseOnEscape
    onClosed: sheet.dismissed(sheet.form)

    header: ColumnLayout {
        spacing: 0
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: Theme.spacingLarge
            Button {
                objectName: "bugReportClose"
                text: sheet.form.closeText
                enabled: !sheet.form.sending
                onClicked: sheet.close()
            }
            Label {
                Layout.fillWidth: true
                text: sheet.title
                font.bold: true
                horizontalAlignment: Text.AlignHCenter
            }
        }
        TabBar {
            id: tabs
            objectName: "bugReportTabs"
            visible: !sheet.sent
            Layout.fillWidth: true
            Layout.leftMargin: Theme.spacingLarge
            Layout.rightMargin: Theme.spacingLarge
            Accessible.name: "Section du rapport"
            currentIndex: sheet.form.tab
            onCurrentIndexChanged: sheet.form.tab = currentIndex
            TabButton { objectName: "bugReportTabReport"; text: "Rapport" }
            TabButton { objectName: "bugReportTabOptions"; text: "Autres options" }
        }
    }

    footer: RowLayout {
        visible: !sheet.sent
        spacing: Theme.spacingLarge
        Label {
            objectName: "bugReportFailure"
            Layout.fillWidth: true
            Layout.margins: Theme.spacingRoomy
            visible: text !== ""
            text: sheet.form.failure
            wrapMode: Text.Wrap
            color: Theme.danger
        }
        Item { Layout.fillWidth: sheet.form.failure === ""; Layout.minimumWidth: 12 }
        Button {
            objectName: "sendBugReport"
            Layout.margins: Theme.spacingRoomy
            highlighted: true
            text: sheet.form.sendText
            enabled: sheet.form.canSend
            onClicked: sheet.form.send()
        }
    }

    ScrollView {
        id: scroll
        objectName: "bugReportScroll"
        anchors.fill: parent
        enabled: !sheet.form.sending
        contentWidth: availableWidth

        ColumnLayout {
            width: scroll.availableWidth
            spacing: Theme.spacing

            // ----- Sent --------------------------------------------------------------------
            ColumnLayout {
                visible: sheet.sent
                Layout.fillWidth: true
                Label { text: "Rapport envoyé"; font.bold: true; color: Theme.online }
                Label { text: "L’équipe ZelvoChat a reçu ton rapport."; Layout.fillWidth: true; wrapMode: Text.Wrap }
                TextEdit {
                    objectName: "bugReportReceipt"
                    readOnly: true
                    selectByMouse: true
                    color: Theme.text
                    font.pixelSize: Theme.fontCaption
                    text: sheet.form.receipt
                }
            }

            // ----- The report --------------------------------------------------------------
            ColumnLayout {
                visible: !sheet.sent && sheet.form.tab === 0
                Layout.fillWidth: true
                spacing: Theme.spacingCompact

                Label { text: "Rapport de plantage"; font.bold: true }
                Label {
                    objectName: "bugReportDetectedCrash"
                    visible: sheet.form.detectedCrash
                    text: "ZelvoChat a détecté un plantage récent."
                    color: Theme.alert
                }
                ColumnLayout {
                    visible: sheet.form.excerpt === ""
                    Layout.fillWidth: true
                    Label {
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: "Ouvre le dossier des rapports et le rapport ZelvoChat le plus récent. Copie son contenu avec Ctrl+A puis Ctrl+C et colle-le ici."
                    }
                    RowLayout {
                        Button {
                            text: "Ouvrir le dossier des rapports"
                            icon.source: "qrc:/zelvochat/icons/folder.svg"
                            onClicked: sheet.form.openReportsFolder()
                        }
                        Button {
                            objectName: "pasteCrashReport"
                            text: "Coller le rapport"
                            icon.source: "qrc:/zelvochat/icons/doc-on-doc.svg"
                            enabled: !sheet.form.preparingDiagnostic
                            onClicked: sheet.form.pasteCrashReport()
                        }
                    }
                }
                BusyIndicatorRow { visible: sheet.form.preparingDiagnostic; text: "Lecture du rapport…" }
                ColumnLayout {
                    visible: sheet.form.excerpt !== ""
                    Layout.fillWidth: true
                    CheckBox {
                        id: showExcerpt
                        objectName: "showCrashExcerpt"
                        text: "Voir l’extrait qui sera envoyé"
                    }
                    TextEdit {
                        objectName: "crashExcerpt"
                        visible: showExcerpt.checked
                        Layout.fillWidth: true
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.WrapAnywhere
                        color: Theme.text
                        font.family: "monospace"
                        font.pixelSize: Theme.fontCaption
                        text: sheet.form.excerpt
                    }
                    Button {
                        objectName: "removeCrashReport"
                        text: "Retirer le rapport"
                        palette.buttonText: Theme.danger
                        onClicked: sheet.form.removeCrashReport()
                    }
                    Label {
                        visible: text !== ""
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        opacity: 0.7
                        text: sheet.form.shortenText
                    }
                }
                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    opacity: 0.7
                    font.pixelSize: Theme.fontCaption
                    text: "L’extrait inclut la version, la date et la pile d’appels. Les chemins et identifiants de l’appareil sont retirés."
                }

                Label { text: "Type de problème"; font.bold: true }
                ComboBox {
                    objectName: "bugReportCategory"
                    Layout.fillWidth: true
                    model: sheet.form.categories
                    currentIndex: sheet.form.category
                    onActivated: (index) => sheet.form.category = index
                }
                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: "Que s’est-il passé ? Quelle action faisais-tu juste avant ?"
                }
                BugReportPasteEditor {
                    Layout.fillWidth: true
                    Layout.minimumHeight: 110
                    text: sheet.form.description
                    onTextChanged: if (text !== sheet.form.description) sheet.form.description = text
                    pasteImage: function () { return sheet.form.attachments.pasteImageIntoDescription() }
                }
            }

            // ----- Other options -----------------------------------------------------------
            ColumnLayout {
                visible: !sheet.sent && sheet.form.tab === 1
                Layout.fillWidth: true
                spacing: Theme.spacingCompact

                Label { text: "Fichier de diagnostic"; font.bold: true }
                RowLayout {
                    enabled: !sheet.form.preparingDiagnostic
                    Button {
                        objectName: "attachLatestReport"
                        text: "Joindre le dernier rapport"
                        icon.source: "qrc:/zelvochat/icons/arrow-counterclockwise.svg"
                        onClicked: sheet.form.attachLatestReport()
                    }
                    Button {
                        text: "Choisir un rapport…"
                        icon.source: "qrc:/zelvochat/icons/doc.svg"
                        onClicked: reportChooser.open()
                    }
                }

                Label { text: "Image jointe"; font.bold: true }
                RowLayout {
                    Button {
                        objectName: "pasteReportImage"
                        text: sheet.form.attachments.preparingImage ? "Préparation…" : "Coller une image"
                        icon.source: "qrc:/zelvochat/icons/doc-on-doc.svg"
                        enabled: !sheet.form.attachments.preparingImage
                        onClicked: sheet.form.attachments.pasteImage()
                    }
                    Button {
                        objectName: "removeReportImage"
                        visible: sheet.form.attachments.hasImage
                        text: "Supprimer"
                        palette.buttonText: Theme.danger
                        onClicked: sheet.form.attachments.removeImage()
                    }
                }
                Image {
                    objectName: "reportImage"
                    visible: sheet.form.attachments.hasImage && status === Image.Ready
                    Layout.maximumHeight: 150
                    Layout.maximumWidth: scroll.availableWidth
                    Layout.preferredHeight: Math.min(150, implicitHeight)
                    fillMode: Image.PreserveAspectFit
                    asynchronous: true
                    source: sheet.form.attachments.imageSource
                    Accessible.name: "Image jointe au rapport"
                }
                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    opacity: 0.7
                    font.pixelSize: Theme.fontCaption
                    text: "Coller dans la description ajoute aussi l’image. Elle sera enregistrée en PNG avec le rapport ; tu peux la retirer avant l’envoi."
                }

                Label { text: "Vidéo jointe"; font.bold: true }
                Button {
                    objectName: "addReportVideo"
                    text: "Ajouter une vidéo…"
                    icon.source: "qrc:/zelvochat/icons/film.svg"
                    enabled: !sheet.form.attachments.preparingVideo
                    onClicked: videoChooser.open()
                }
                BusyIndicatorRow { visible: sheet.form.attachments.preparingVideo; text: "Lecture de la vidéo…" }
                RowLayout {
                    visible: sheet.form.attachments.videoName !== ""
                    Label { objectName: "reportVideoName"; text: sheet.form.attachments.videoName; Layout.fillWidth: true; elide: Text.ElideMiddle }
                    Label { text: sheet.form.attachments.videoSize; maximumLineCount: 2 }
                    Button {
                        text: "Retirer la vidéo"
                        palette.buttonText: Theme.danger
                        enabled: !sheet.form.attachments.preparingVideo
                        onClicked: sheet.form.attachments.removeVideo()
                    }
                }
                Label {
                    opacity: 0.7
                    font.pixelSize: Theme.fontCaption
                    text: "MP4, MOV ou WebM · 24 Mo maximum"
                }

                Switch {
                    objectName: "includeDiagnostics"
                    text: "Joindre les données techniques"
                    checked: sheet.form.includeDiagnostics
                    onToggled: sheet.form.includeDiagnostics = checked
                }
                Label {
                    objectName: "conversationReportNote"
                    visible: sheet.form.showsTimingsNote
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    opacity: 0.7
                    font.pixelSize: Theme.fontCaption
                    text: "Le rapport inclut les durées récentes de saisie, de préparation des photos et d’envoi si cette option est activée."
                }
                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    opacity: 0.7
                    font.pixelSize: Theme.fontCaption
                    text: "Version de l’app, système, matériel, autorisations caméra et micro, état de l’appel et charge du processeur. Aucun message, photo, nom de contact, adresse réseau ou jeton n’est joint automatiquement."
                }
                CheckBox {
                    id: showPreview
                    objectName: "showReportPreview"
                    text: "Voir les données envoyées"
                }
                TextEdit {
                    objectName: "bugReportPreview"
                    visible: showPreview.checked
                    Layout.fillWidth: true
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.WrapAnywhere
                    color: Theme.text
                    font.family: "monospace"
                    font.pixelSize: Theme.fontCaption
                    text: sheet.form.previewText
                }
            }
        }
    }

    FileDialog {
        id: videoChooser
        title: "Ajouter une vidéo…"
        // Cameras and telephones name their files in capitals, and the chooser's patterns heed case.
        nameFilters: ["Vidéos (*.mp4 *.MP4 *.mov *.MOV *.m4v *.M4V *.webm *.WEBM)"]
        onAccepted: sheet.form.attachments.loadVideo(selectedFile)
    }
    FileDialog {
        id: reportChooser
        objectName: "crashReportChooser"
        title: "Choisis un rapport de blocage ou de plantage ZelvoChat."
        acceptLabel: "Joindre"
        currentFolder: sheet.form.reportsFolder
        nameFilters: ["Rapports (*.ips *.hang *.spin *.crash *.txt)"]
        onAccepted: sheet.form.chooseCrashReport(selectedFile)
    }
}
