import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import ZelvoChat

// « Vérifier la clé »: the participant's key state, the ways to check it (a QR picture or a link
// typed or pasted; only « Vérifier ce lien » for a link the desktop opened), this device's own QR
// code and link, and the fingerprint to compare by eye or to mark compromised.
ColumnLayout {
    id: sheet

    required property IdentityVerificationView model

    spacing: Theme.spacingLarge

    // The green of a verified key, in this view's colour scheme.
    ConversationSecurityControl {
        id: verifiedStyle
        level: 5
        dark: sheet.palette.window.hslLightness < 0.5
    }

    RowLayout {
        Layout.fillWidth: true
        Label {
            Layout.fillWidth: true
            text: "Vérifier la clé"
            font.bold: true
            font.pixelSize: Theme.fontHeadline
        }
        ToolButton {
            objectName: "identityVerificationClose"
            text: "Fermer"
            display: AbstractButton.IconOnly
            icon.source: "qrc:/zelvochat/icons/xmark.svg"
            ToolTip.visible: hovered
            ToolTip.text: text
            onClicked: sheet.model.close()
        }
    }

    Label {
        objectName: "identityVerificationUnavailable"
        visible: !sheet.model.available
        text: "La clé du contact est indisponible."
        opacity: 0.7
    }

    ColumnLayout {
        visible: sheet.model.available
        Layout.fillWidth: true
        spacing: Theme.spacingLarge

        SecurityStatusRow {
            objectName: "identityVerificationStatus"
            Layout.fillWidth: true
            title: sheet.model.memberName
            detail: sheet.model.statusDetail
            level: sheet.model.statusLevel
        }

        Button {
            objectName: "identityVerificationReadQr"
            visible: !sheet.model.incoming
            text: "Lire le QR depuis une image…"
            onClicked: imageChooser.open()
        }
        RowLayout {
            visible: !sheet.model.incoming
            Layout.fillWidth: true
            TextField {
                objectName: "identityVerificationLinkField"
                Layout.fillWidth: true
                placeholderText: "Lien de vérification du contact"
                text: sheet.model.text
                inputMethodHints: Qt.ImhNoPredictiveText
                onTextEdited: sheet.model.text = text
                onAccepted: sheet.model.verifyTypedLink()
            }
            Button {
                objectName: "identityVerificationVerifyLink"
                text: "Vérifier le lien"
                enabled: sheet.model.canVerifyTypedLink
                onClicked: sheet.model.verifyTypedLink()
            }
        }
        Button {
            objectName: "identityVerificationVerifyIncoming"
            visible: sheet.model.incoming
            highlighted: true
            text: "Vérifier ce lien"
            onClicked: sheet.model.verifyIncoming()
        }
        Label {
            objectName: "identityVerificationFeedback"
            visible: sheet.model.feedback !== ""
            Layout.fillWidth: true
            text: sheet.model.feedback
            wrapMode: Text.Wrap
            color: verifiedStyle.tint
        }
        Label {
            objectName: "identityVerificationError"
            visible: sheet.model.verificationError !== ""
            Layout.fillWidth: true
            text: sheet.model.verificationError
            wrapMode: Text.Wrap
            color: Theme.error
        }
        Label {
            Layout.fillWidth: true
            text: "Scanne le QR sur l’appareil du contact ou utilise son lien reçu par un autre canal de confiance."
            wrapMode: Text.Wrap
            font.pixelSize: Theme.fontCaption
            opacity: 0.7
        }

        Button {
            id: ownToggle
            objectName: "identityVerificationOwn"
            visible: sheet.model.ownLinkText !== ""
            flat: true
            checkable: true
            text: "Mon QR et mon lien"
        }
        ColumnLayout {
            visible: ownToggle.visible && ownToggle.checked
            Layout.fillWidth: true
            Rectangle {
                visible: sheet.model.qrSide > 0
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 140
                implicitHeight: 140
                radius: Theme.radiusSmall
                color: Theme.onFill
                Accessible.name: "Mon QR de vérification"
                // Drawn module by module, each a whole number of pixels: no smoothing blurs an edge.
                Canvas {
                    objectName: "identityVerificationQrCode"
                    anchors.centerIn: parent
                    width: 124
                    height: 124
                    property int side: sheet.model.qrSide
                    property var modules: sheet.model.qrModules
                    onModulesChanged: requestPaint()
                    onPaint: {
                        const ctx = getContext("2d")
                        ctx.fillStyle = Theme.onFill
                        ctx.fillRect(0, 0, width, height)
                        if (side <= 0)
                            return
                        const module = Math.max(1, Math.floor(width / side))
                        const offset = Math.floor((width - module * side) / 2)
                        ctx.fillStyle = Theme.shade
                        for (let y = 0; y < side; ++y)
                            for (let x = 0; x < side; ++x)
                                if (modules[y * side + x])
                                    ctx.fillRect(offset + x * module, offset + y * module, module, module)
                    }
                }
            }
            Button {
                objectName: "identityVerificationCopy"
                Layout.alignment: Qt.AlignHCenter
                flat: true
                text: sheet.model.copyLabel
                icon.source: sheet.model.copied ? "qrc:/zelvochat/icons/checkmark.svg"
                                                : "qrc:/zelvochat/icons/doc-on-doc.svg"
                onClicked: sheet.model.copyLink()
            }
        }

        Button {
            id: compareToggle
            objectName: "identityVerificationCompare"
            flat: true
            checkable: true
            text: "Comparer l’empreinte manuellement"
        }
        ColumnLayout {
            visible: compareToggle.checked
            Layout.fillWidth: true
            TextEdit {
                id: fingerprint
                objectName: "identityVerificationFingerprint"
                Layout.fillWidth: true
                text: sheet.model.displayedFingerprint
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                font.family: "monospace"
                color: sheet.palette.windowText
            }
            Label {
                Layout.fillWidth: true
                text: "Compare cette empreinte avec celle du contact sur un autre canal."
                wrapMode: Text.Wrap
                font.pixelSize: Theme.fontCaption
                opacity: 0.7
            }
            Button {
                objectName: "identityVerificationMatch"
                text: "Les empreintes correspondent"
                onClicked: sheet.model.fingerprintsMatch(fingerprint.text)
            }
        }
        Button {
            objectName: "identityVerificationCompromise"
            text: "Marquer la clé comme compromise"
            palette.buttonText: Theme.error
            onClicked: confirmation.open()
        }
    }

    Dialog {
        id: confirmation
        objectName: "identityVerificationConfirmation"
        anchors.centerIn: Overlay.overlay
        modal: true
        title: "Marquer la clé comme compromise ?"
        Label {
            text: "L’envoi à ce contact sera suspendu sur cet appareil."
            wrapMode: Text.Wrap
        }
        footer: RowLayout {
            spacing: Theme.spacing
            Item {
                Layout.fillWidth: true
            }
            Button {
                Layout.bottomMargin: Theme.spacingLarge
                text: "Annuler"
                onClicked: confirmation.close()
            }
            Button {
                objectName: "identityVerificationConfirmCompromise"
                Layout.rightMargin: Theme.spacingLarge
                Layout.bottomMargin: Theme.spacingLarge
                text: "Marquer comme compromise"
                palette.buttonText: Theme.error
                onClicked: {
                    confirmation.close()
                    sheet.model.markCompromised()
                }
            }
        }
    }

    FileDialog {
        id: imageChooser
        title: "Lire le QR depuis une image…"
        fileMode: FileDialog.OpenFile
        nameFilters: ["Images (*.png *.jpg *.jpeg *.bmp *.gif *.webp)"]
        onAccepted: sheet.model.readImage(selectedFile)
    }
}
