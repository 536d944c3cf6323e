import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import ZelvoChat

// The first-run screen: the welcome cards, the creation form, the recovery form and, for an
// account that cannot be used, « Réessayer » and the reconfiguration. Its three actions belong to
// the workspace: `associate`, `onCreated` and `onRegistered`.
ScrollView {
    id: screen

    required property OnboardingView model
    // The workspace's handlers; none in a view shown without a workspace.
    property var content: null

    // OnboardingView's Choice and Block, in their C++ order.
    readonly property int noChoice: 0
    readonly property int createChoice: 1
    readonly property int existingChoice: 2
    readonly property int retryBlock: 1
    readonly property int createBlock: 2
    readonly property int existingBlock: 3

    ScrollBar.vertical.policy: ScrollBar.AsNeeded
    contentWidth: availableWidth

    Connections {
        target: screen.model
        function onCreated() {
            if (screen.content)
                screen.content.onboarding.onboardingCreated()
        }
        function onRegistered() {
            if (screen.content)
                screen.content.onboarding.onboardingRegistered()
        }
    }

    component ChoiceCard: AbstractButton {
        id: card
        property string symbol
        property string title
        property string subtitle
        Layout.fillWidth: true
        text: title
        Accessible.name: title
        padding: 13
        background: Rectangle {
            radius: Theme.radiusCard
            color: card.hovered ? Qt.darker(Theme.base, 1.05) : Theme.base
            border.color: Theme.button
        }
        contentItem: RowLayout {
            spacing: Theme.spacingRoomy
            Rectangle {
                Layout.preferredWidth: 36
                Layout.preferredHeight: 36
                radius: 9
                color: Qt.alpha(Theme.accent, 0.12)
                Accessible.ignored: true
                Label {
                    anchors.centerIn: parent
                    text: card.symbol
                    color: Theme.accent
                    font.pixelSize: Theme.fontLarge
                }
            }
            ColumnLayout {
                spacing: 3
                Layout.fillWidth: true
                Label {
                    text: card.title
                    font.bold: true
                }
                Label {
                    Layout.fillWidth: true
                    text: card.subtitle
                    wrapMode: Text.Wrap
                    opacity: 0.7
                }
            }
            Label {
                text: "›"
                opacity: 0.6
                font.bold: true
                Accessible.ignored: true
            }
        }
    }

    ColumnLayout {
        id: column
        objectName: "onboardingColumn"
        width: Math.min(460, screen.availableWidth - 48)
        x: (screen.availableWidth - width) / 2
        y: 24
        spacing: 18

        // Header.
        ColumnLayout {
            spacing: Theme.spacingLarge
            Layout.bottomMargin: 5
            Image {
                Layout.preferredWidth: 62
                Layout.preferredHeight: 62
                source: Theme.dark ? "qrc:/zelvochat/icons/app-icon-preview-dark.svg"
                                  : "qrc:/zelvochat/icons/app-icon-preview-light.svg"
                sourceSize.width: 124
                sourceSize.height: 124
                fillMode: Image.PreserveAspectFit
                Accessible.ignored: true
            }
            Label {
                text: "Bienvenue dans ZelvoChat"
                font.pixelSize: Theme.fontHeadline
                font.bold: true
                Accessible.role: Accessible.Heading
            }
            Label {
                text: "✓ Application installée"
                opacity: 0.7
            }
        }

        // The welcome cards, and the way back once one is chosen.
        ChoiceCard {
            objectName: "createAccountCard"
            visible: screen.model.showsChoices
            enabled: !screen.model.working
            symbol: "+"
            title: "Créer un compte"
            subtitle: "Choisis ton nom, ton @ et ta photo."
            onClicked: screen.model.choose(screen.createChoice)
        }
        ChoiceCard {
            objectName: "existingAccountCard"
            visible: screen.model.showsChoices
            enabled: !screen.model.working
            symbol: "◉"
            title: "J’ai déjà un compte"
            subtitle: "Associe cet appareil ou utilise ta clé de récupération."
            onClicked: screen.model.choose(screen.existingChoice)
        }
        // The relay a new account enrols with.
        ColumnLayout {
            visible: screen.model.showsChoices && screen.model.choosesRelay
            Layout.fillWidth: true
            spacing: Theme.spacingSmall
            TextField {
                objectName: "relayField"
                Layout.fillWidth: true
                placeholderText: "Adresse du relais"
                text: screen.model.relay
                onTextEdited: screen.model.relay = text
            }
            Label {
                Layout.fillWidth: true
                text: screen.model.relayExample
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                opacity: 0.7
            }
        }
        Button {
            objectName: "otherOption"
            visible: screen.model.showsBack
            enabled: !screen.model.working
            flat: true
            text: "‹ Choisir une autre option"
            palette.buttonText: Theme.accent
            onClicked: screen.model.choose(screen.noChoice)
        }

        // Retry, for an account that exists but cannot be used.
        ColumnLayout {
            visible: screen.model.block === screen.retryBlock
            spacing: Theme.spacingCompact
            Button {
                objectName: "retryButton"
                highlighted: true
                text: "↻ Réessayer"
                enabled: !screen.model.working
                onClicked: screen.model.retry()
            }
            Button {
                objectName: "reconfigureButton"
                visible: screen.model.showsReconfigure
                text: "Reconfigurer cet appareil…"
                enabled: !screen.model.working
                onClicked: screen.model.confirmsReconfiguration = true
            }
        }

        // The creation form.
        ColumnLayout {
            objectName: "createForm"
            visible: screen.model.block === screen.createBlock
            Layout.fillWidth: true
            spacing: Theme.spacingCompact
            ColumnLayout {
                spacing: 7
                enabled: !screen.model.working
                Label {
                    text: "Photo de profil (obligatoire)"
                }
                RowLayout {
                    spacing: Theme.spacingCompact
                    Rectangle {
                        objectName: "photoPreview"
                        Layout.preferredWidth: 44
                        Layout.preferredHeight: 44
                        radius: 22
                        clip: true
                        color: Theme.avatarFill
                        Image {
                            anchors.fill: parent
                            visible: screen.model.photo.hasPhoto
                            source: screen.model.photo.photoUrl
                            fillMode: Image.PreserveAspectCrop
                        }
                        Label {
                            anchors.centerIn: parent
                            visible: !screen.model.photo.hasPhoto
                            text: screen.model.displayName.trim().length > 0
                                  ? screen.model.displayName.trim().charAt(0).toUpperCase() : "👤"
                        }
                    }
                    Button {
                        objectName: "photoButton"
                        text: screen.model.photo.photoButtonText
                        onClicked: screen.model.photo.importingPhoto = true
                    }
                }
            }
            TextField {
                objectName: "displayNameField"
                Layout.fillWidth: true
                placeholderText: "Nom affiché"
                Accessible.name: "Nom affiché"
                text: screen.model.displayName
                enabled: !screen.model.working
                onTextEdited: screen.model.displayName = text
            }
            TextField {
                objectName: "pseudoField"
                Layout.fillWidth: true
                placeholderText: "@ton_pseudo"
                Accessible.name: "Nom d’utilisateur (@)"
                inputMethodHints: Qt.ImhNoPredictiveText
                text: screen.model.pseudo
                enabled: !screen.model.working
                onTextEdited: screen.model.pseudo = text
                onAccepted: screen.model.createAccount()
            }
            Label {
                Layout.fillWidth: true
                text: "Le @ sert à te trouver. Choisis de 3 à 24 lettres, chiffres ou caractères « _ »."
                wrapMode: Text.Wrap
                opacity: 0.7
            }
            Button {
                objectName: "createAccountButton"
                highlighted: true
                text: "Créer mon compte"
                enabled: !screen.model.working && screen.model.canCreateAccount
                onClicked: screen.model.createAccount()
            }
        }

        // The existing account: the recovery key or device linking.
        ColumnLayout {
            objectName: "existingForm"
            visible: screen.model.block === screen.existingBlock
            Layout.fillWidth: true
            spacing: Theme.spacingCompact
            TextField {
                objectName: "recoveryField"
                Layout.fillWidth: true
                placeholderText: "Clé de récupération"
                Accessible.name: "Clé de récupération"
                echoMode: TextInput.Password
                inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhSensitiveData
                text: screen.model.recoveryCode
                enabled: !screen.model.working
                onTextEdited: screen.model.recoveryCode = text
                onAccepted: screen.model.restoreAccount()
            }
            Button {
                objectName: "restoreButton"
                highlighted: true
                text: "Récupérer mon compte"
                enabled: screen.model.canRestore
                onClicked: screen.model.restoreAccount()
            }
            Button {
                objectName: "associateButton"
                visible: screen.content !== null && screen.model.offersAssociation
                text: "🔗 Entrer un code d’association"
                enabled: screen.model.canAssociate
                onClicked: screen.content.onboarding.associate()
            }
        }

        BusyIndicator {
            visible: screen.model.working
            running: visible
            Layout.preferredWidth: 24
            Layout.preferredHeight: 24
        }

        Label {
            objectName: "onboardingMessage"
            visible: text !== ""
            Layout.fillWidth: true
            text: screen.model.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.error
        }
    }

    FileDialog {
        id: photoChooser
        title: "Choisir une photo…"
        fileMode: FileDialog.OpenFile
        nameFilters: ["Images (*.png *.jpg *.jpeg *.bmp *.gif *.webp)"]
        visible: screen.model.photo.importingPhoto
        onAccepted: screen.model.photo.importPhoto(selectedFile)
        onRejected: screen.model.photo.importingPhoto = false
    }

    Dialog {
        objectName: "reconfigureConfirmation"
        anchors.centerIn: Overlay.overlay
        modal: true
        visible: screen.model.confirmsReconfiguration
        title: "Reconfigurer cet appareil ?"
        onRejected: screen.model.confirmsReconfiguration = false
        onClosed: screen.model.confirmsReconfiguration = false
        Label {
            width: 340
            wrapMode: Text.Wrap
            text: "L’ancienne configuration sera conservée dans le Trousseau. Tu pourras retrouver ton compte ou créer un profil."
        }
        footer: RowLayout {
            spacing: Theme.spacingCompact
            Item { Layout.fillWidth: true }
            Button {
                text: "Annuler"
                onClicked: screen.model.confirmsReconfiguration = false
            }
            Button {
                objectName: "reconfigureConfirm"
                Layout.rightMargin: Theme.spacingLarge
                Layout.bottomMargin: Theme.spacingLarge
                text: "Reconfigurer cet appareil"
                palette.buttonText: Theme.danger
                onClicked: screen.model.reconfigure()
            }
        }
    }
}
