import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import ZelvoChat

// The own profile: the photo and its buttons, the styled status, then the rows « Nom d’usage »,
// « Nom d’utilisateur » and « Genre », or the editing form in their place. Every decision is the
// model's; names are drawn as plain text.
ScrollView {
    id: view

    required property OwnProfileViewModel model
    objectName: "ownProfileScroll"
    // Closes the sheet (refused while a save runs).
    signal closeRequested()

    readonly property ownProfileRows rows: view.model.rows
    readonly property color accent: Theme.accentOn(view.palette.window)

    contentWidth: availableWidth
    clip: true

    component Caption: Label {
        font.pixelSize: Theme.fontSmall
        font.weight: Font.DemiBold
        opacity: 0.65
    }
    component Pencil: ToolButton {
        implicitWidth: 28
        implicitHeight: 28
        text: "✎"
        ToolTip.visible: hovered
        ToolTip.text: Accessible.name
    }

    ColumnLayout {
        width: Math.min(view.availableWidth, 480)
        x: (view.availableWidth - width) / 2
        spacing: 0

        // The header: the photo, its buttons, the status.
        ColumnLayout {
            Layout.fillWidth: true
            Layout.topMargin: 46
            Layout.bottomMargin: 22
            spacing: Theme.spacingLarge

            AbstractButton {
                objectName: "ownProfileAvatar"
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 108
                implicitHeight: 108
                Accessible.name: view.rows.avatarLabel
                onClicked: view.model.avatarTapped()
                contentItem: ProfileAvatar {
                    picture: view.rows.avatar
                    size: 108
                }
                background: null
            }

            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: Theme.spacingLarge
                enabled: view.rows.photoButtonsEnabled
                Button {
                    objectName: "selectPhoto"
                    text: view.rows.photoButton
                    onClicked: view.model.selectPhoto()
                }
                Button {
                    objectName: "removePhoto"
                    visible: view.rows.showsRemovePhoto
                    text: "Supprimer"
                    Accessible.name: "Supprimer la photo"
                    palette.buttonText: Theme.danger
                    onClicked: view.model.removePhoto()
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.leftMargin: Theme.spacingSection
                Layout.rightMargin: Theme.spacingSection
                spacing: Theme.spacingCompact
                Label {
                    text: "Statut personnalisé"
                    font.pixelSize: Theme.fontSmall
                    font.weight: Font.DemiBold
                    opacity: 0.65
                }
                AbstractButton {
                    objectName: "ownStatusButton"
                    Layout.fillWidth: true
                    visible: !view.model.editingStatus
                    enabled: view.rows.statusEnabled
                    padding: Theme.spacingLarge
                    Accessible.name: "Modifier le statut personnalisé"
                    onClicked: view.model.editingStatus = true
                    background: Rectangle {
                        radius: Theme.radius
                        color: Theme.alpha(view.palette.windowText, 0.06)
                    }
                    contentItem: RowLayout {
                        StatusMessageText {
                            visible: view.rows.hasStatus
                            Layout.fillWidth: true
                            Layout.preferredHeight: implicitHeight
                            message: view.rows.status
                            accent: view.palette.windowText
                            dark: Theme.dark
                            pixelSize: Theme.fontBody
                        }
                        Label {
                            visible: !view.rows.hasStatus
                            Layout.fillWidth: true
                            text: "Ajouter un statut"
                            opacity: 0.6
                        }
                        Label {
                            text: "✎"
                            color: view.accent
                        }
                    }
                }
                Loader {
                    Layout.fillWidth: true
                    active: view.model.editingStatus
                    sourceComponent: ProfileStatusEditor {
                        editor: view.model.statusEditor // qmllint disable unqualified
                        layout: "inline"
                        onCloseRequested: view.model.editingStatus = false // qmllint disable unqualified
                    }
                }
            }
        }

        // The rows.
        ColumnLayout {
            objectName: "ownProfileRows"
            visible: !view.model.editing
            Layout.fillWidth: true
            Layout.margins: Theme.spacingSection
            spacing: Theme.spacingWide

            ColumnLayout {
                spacing: Theme.spacingCompact
                Caption { text: "Nom d’usage" }
                RowLayout {
                    Layout.fillWidth: true
                    TextEdit {
                        objectName: "ownDisplayName"
                        Layout.fillWidth: true
                        text: view.rows.displayName
                        textFormat: TextEdit.PlainText
                        readOnly: true
                        selectByMouse: true
                        color: view.palette.windowText
                    }
                    Pencil {
                        objectName: "editDisplayName"
                        palette.buttonText: view.accent
                        enabled: view.rows.editButtonsEnabled
                        Accessible.name: "Modifier le nom d’usage"
                        onClicked: view.model.beginEditing(1)
                    }
                }
            }
            ColumnLayout {
                spacing: Theme.spacingCompact
                Caption { text: "Nom d’utilisateur" }
                RowLayout {
                    Layout.fillWidth: true
                    TextEdit {
                        objectName: "ownPseudo"
                        Layout.fillWidth: true
                        text: view.rows.pseudo
                        textFormat: TextEdit.PlainText
                        readOnly: true
                        selectByMouse: true
                        color: view.palette.windowText
                    }
                    Pencil {
                        objectName: "editPseudo"
                        palette.buttonText: view.accent
                        enabled: view.rows.editButtonsEnabled
                        Accessible.name: "Modifier le nom d’utilisateur"
                        onClicked: view.model.beginEditing(2)
                    }
                    // No share service on this desktop: the username goes to the clipboard.
                    ToolButton {
                        objectName: "copyPseudo"
                        visible: view.rows.hasPseudo
                        text: view.rows.copied ? "Copié" : ""
                        icon.source: view.rows.copied ? "" : "qrc:/zelvochat/icons/doc-on-doc.svg"
                        icon.color: view.accent
                        palette.buttonText: view.accent
                        Accessible.name: "Copier mon nom d’utilisateur"
                        ToolTip.visible: hovered
                        ToolTip.text: "Copier mon nom d’utilisateur"
                        onClicked: view.model.copyPseudo()
                    }
                }
            }
            ColumnLayout {
                spacing: Theme.spacingCompact
                Caption { text: "Genre" }
                AbstractButton {
                    objectName: "editGender"
                    Layout.fillWidth: true
                    enabled: view.rows.genderEnabled
                    Accessible.name: "Modifier le genre"
                    Accessible.description: view.rows.gender
                    onClicked: view.model.openGender()
                    contentItem: RowLayout {
                        Label {
                            objectName: "ownGender"
                            Layout.fillWidth: true
                            text: view.rows.gender
                            textFormat: Text.PlainText
                            opacity: view.rows.hasGender ? 1 : 0.6
                        }
                        Label {
                            text: "✎"
                            color: view.accent
                        }
                    }
                    background: null
                }
            }
        }

        // The editing form, in place of the rows.
        ColumnLayout {
            objectName: "ownProfileForm"
            visible: view.model.editing
            enabled: !view.model.working
            Layout.fillWidth: true
            Layout.margins: Theme.spacingSection
            spacing: Theme.spacingRoomy

            ColumnLayout {
                visible: view.model.showsNameField
                Layout.fillWidth: true
                spacing: Theme.spacingCompact
                Label {
                    text: "Nom d’usage"
                    font.pixelSize: Theme.fontSmall
                    font.weight: Font.DemiBold
                    opacity: 0.65
                }
                TextField {
                    objectName: "draftDisplayName"
                    Layout.fillWidth: true
                    placeholderText: "Nom d’usage"
                    text: view.model.draftDisplayName
                    onTextEdited: view.model.draftDisplayName = text
                    onAccepted: view.model.save()
                }
            }
            ColumnLayout {
                visible: view.model.showsUsernameField
                Layout.fillWidth: true
                spacing: Theme.spacingCompact
                Label {
                    text: "Nom d’utilisateur"
                    font.pixelSize: Theme.fontSmall
                    font.weight: Font.DemiBold
                    opacity: 0.65
                }
                TextField {
                    objectName: "draftPseudo"
                    Layout.fillWidth: true
                    placeholderText: "Nom d’utilisateur"
                    inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                    text: view.model.draftPseudo
                    onTextEdited: view.model.draftPseudo = text
                    onAccepted: view.model.save()
                }
                Label {
                    text: "3 à 24 caractères. Lettres, chiffres et « _ »."
                    font.pixelSize: Theme.fontCaption
                    opacity: 0.65
                }
            }
            Label {
                objectName: "ownProfileError"
                visible: view.model.error !== ""
                Layout.fillWidth: true
                text: view.model.error
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.fontCaption
                color: Theme.error
            }
            RowLayout {
                Layout.fillWidth: true
                BusyIndicator {
                    visible: view.model.loadingPhoto
                    running: visible
                    Layout.preferredWidth: 20
                    Layout.preferredHeight: 20
                }
                Item { Layout.fillWidth: true }
                Button {
                    objectName: "cancelProfileEditing"
                    text: "Annuler"
                    onClicked: view.model.cancelEditing()
                }
                Button {
                    objectName: "saveProfile"
                    text: "Enregistrer"
                    highlighted: true
                    enabled: view.model.canSave
                    onClicked: view.model.save()
                }
            }
        }
    }

    Component.onCompleted: view.model.appeared()

    FileDialog {
        title: "Sélectionner une photo…"
        fileMode: FileDialog.OpenFile
        nameFilters: ["Images (*.png *.jpg *.jpeg *.bmp *.gif *.webp *.heic)"]
        visible: view.model.importingPhoto
        onAccepted: view.model.photoChosen(selectedFile)
        onRejected: view.model.importingPhoto = false
    }

    // The photo at its large size; Escape closes it.
    Popup {
        objectName: "photoPreview"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        focus: true
        padding: Theme.spacingPage
        visible: view.model.viewingPhoto
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onClosed: view.model.viewingPhoto = false
        ColumnLayout {
            spacing: Theme.spacingMedium
            ToolButton {
                objectName: "closePhotoPreview"
                Layout.alignment: Qt.AlignRight
                text: "✕"
                Accessible.name: "Fermer"
                ToolTip.visible: hovered
                ToolTip.text: "Fermer"
                onClicked: view.model.viewingPhoto = false
            }
            ProfileAvatar {
                picture: view.rows.preview
                size: 240
            }
        }
    }

    // The gender sheet, made anew at each opening.
    Popup {
        objectName: "genderSheet"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        focus: true
        padding: 18
        width: 470
        height: 560
        visible: view.model.genderEditor !== null
        closePolicy: view.model.genderEditor && view.model.genderEditor.saving ? Popup.NoAutoClose : Popup.CloseOnEscape
        onClosed: view.model.closeGender()
        Loader {
            anchors.fill: parent
            active: view.model.genderEditor !== null
            sourceComponent: ProfileGenderEditor {
                editor: view.model.genderEditor // qmllint disable unqualified
                onCancelRequested: view.model.closeGender() // qmllint disable unqualified
            }
        }
    }
}
