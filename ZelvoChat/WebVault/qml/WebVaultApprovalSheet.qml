import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// The web-vault approval: the browser's code, then its name, address and six digits to compare,
// then the approval. Every decision is the model's; this lays out and binds.
ColumnLayout {
    id: sheet

    required property WebVaultApprovalView model

    signal closeRequested

    spacing: Theme.spacingWide

    RowLayout {
        Layout.fillWidth: true
        Label {
            Layout.fillWidth: true
            text: "Déverrouiller le coffre web"
            font.pixelSize: Theme.fontTitle
            font.bold: true
        }
        ToolButton {
            objectName: "webVaultClose"
            icon.source: "qrc:/zelvochat/icons/xmark.svg"
            Accessible.name: "Fermer"
            ToolTip.visible: hovered
            ToolTip.text: "Fermer"
            onClicked: sheet.closeRequested()
        }
    }

    RowLayout {
        visible: sheet.model.approved
        Layout.fillWidth: true
        spacing: Theme.spacingSmall
        Image {
            source: "qrc:/zelvochat/icons/checkmark.svg"
            sourceSize.width: 18
            sourceSize.height: 18
        }
        Label {
            objectName: "webVaultApproved"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: "Navigateur autorisé. Reviens dans le navigateur pour ouvrir ton coffre."
        }
    }

    // The code entry.
    ColumnLayout {
        visible: sheet.model.showsCodeEntry
        Layout.fillWidth: true
        spacing: Theme.spacingWide
        Label {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            opacity: 0.7
            text: "Colle le code affiché par ton navigateur. Il expire au bout de deux minutes."
        }
        TextField {
            objectName: "webVaultCode"
            Layout.fillWidth: true
            placeholderText: "Code du navigateur"
            inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
            enabled: !sheet.model.working
            text: sheet.model.code
            onTextEdited: sheet.model.code = text
            onAccepted: sheet.model.verifyCode()
        }
        Button {
            objectName: "webVaultVerify"
            text: "Vérifier le code"
            highlighted: true
            enabled: sheet.model.canVerify
            onClicked: sheet.model.verifyCode()
        }
    }

    // The confirmation.
    ColumnLayout {
        visible: sheet.model.showsConfirmation
        Layout.fillWidth: true
        spacing: Theme.spacingWide
        GridLayout {
            columns: 2
            columnSpacing: Theme.spacingMedium
            Label {
                text: "Navigateur"
                opacity: 0.7
            }
            Label {
                objectName: "webVaultBrowserName"
                Layout.fillWidth: true
                elide: Text.ElideRight
                text: sheet.model.browserName
            }
            Label {
                text: "Adresse"
                opacity: 0.7
            }
            Label {
                objectName: "webVaultBrowserOrigin"
                Layout.fillWidth: true
                elide: Text.ElideRight
                text: sheet.model.browserOrigin
            }
        }
        Label {
            objectName: "webVaultComparisonCode"
            text: sheet.model.comparisonCode
            font.pixelSize: Theme.fontTitle
            font.bold: true
            font.family: "monospace"
            Accessible.name: "Code de confirmation"
            Accessible.description: sheet.model.comparisonCode
        }
        Label {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            opacity: 0.7
            text: "Vérifie que ces six chiffres sont identiques à ceux affichés dans le navigateur."
        }
        RowLayout {
            Layout.fillWidth: true
            enabled: !sheet.model.working
            Button {
                objectName: "webVaultBack"
                text: "Revenir au code"
                onClicked: sheet.model.returnToCode()
            }
            Item {
                Layout.fillWidth: true
            }
            Button {
                objectName: "webVaultAuthorize"
                text: "Autoriser"
                highlighted: true
                onClicked: sheet.model.authorize()
            }
        }
    }

    BusyIndicator {
        visible: sheet.model.working
        running: visible
        implicitWidth: 24
        implicitHeight: 24
    }

    Label {
        objectName: "webVaultError"
        visible: sheet.model.error.length > 0
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        text: sheet.model.error
        color: Theme.error
        font.pixelSize: Theme.fontSmall
    }
}
