import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import ZelvoChat

// The device-linking sheet: on the existing device the pairing code, its QR code and the
// confirmation; on the new device the code entry, the QR picture, the six digits and the end of
// the link. Every decision is the model's; this lays out and binds.
ColumnLayout {
    id: sheet

    required property DeviceLinkView model
    // Closes the sheet.
    property var workspace: null

    spacing: Theme.spacingWide

    RowLayout {
        Layout.fillWidth: true
        Label {
            Layout.fillWidth: true
            text: "Associer un appareil"
            font.pixelSize: Theme.fontTitle
            font.bold: true
        }
        ToolButton {
            objectName: "deviceLinkClose"
            icon.source: "qrc:/zelvochat/icons/xmark.svg"
            Accessible.name: "Fermer"
            ToolTip.visible: hovered
            ToolTip.text: "Fermer"
            onClicked: {
                if (sheet.workspace)
                    sheet.workspace.closeSheet()
            }
        }
    }

    // Linked.
    RowLayout {
        visible: sheet.model.completed
        spacing: Theme.spacingSmall
        Image {
            source: "qrc:/zelvochat/icons/checkmark.svg"
            sourceSize.width: 18
            sourceSize.height: 18
        }
        Label {
            objectName: "deviceLinkCompleted"
            text: "Appareil associé"
            color: Theme.online
            font.bold: true
        }
    }

    // The existing device.
    ColumnLayout {
        visible: sheet.model.creating && !sheet.model.completed
        Layout.fillWidth: true
        spacing: Theme.spacingWide

        Button {
            objectName: "deviceLinkNewCode"
            visible: sheet.model.body.showsNewCodeButton
            text: "Créer un nouveau code"
            onClicked: sheet.model.createNewCode()
        }
        Label {
            visible: sheet.model.hasSession
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: "Scanne le QR code dans ZelvoChat sur le nouvel appareil ou saisis le code. Il expire après dix minutes."
        }
        Rectangle {
            visible: sheet.model.hasSession && sheet.model.body.qrSide > 0
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 144 + 2 * 14
            implicitHeight: 144 + 2 * 14
            radius: Theme.radiusLarge
            color: Theme.onFill
            // Drawn module by module, each a whole number of pixels: no smoothing blurs an edge.
            Canvas {
                objectName: "deviceLinkQrCode"
                anchors.centerIn: parent
                width: 144
                height: 144
                Accessible.name: "QR code d’association"
                property int side: sheet.model.body.qrSide
                property var modules: sheet.model.body.qrModules
                onModulesChanged: requestPaint()
                onPaint: {
                    const ctx = getContext("2d")
                    ctx.fillStyle = Theme.onFill
                    ctx.fillRect(0, 0, width, height)
                    if (side <= 0)
                        return
                    const module = Math.floor(width / side)
                    const offset = Math.floor((width - module * side) / 2)
                    ctx.fillStyle = Theme.shade
                    for (let y = 0; y < side; ++y)
                        for (let x = 0; x < side; ++x)
                            if (modules[y * side + x])
                                ctx.fillRect(offset + x * module, offset + y * module, module, module)
                }
            }
        }
        TextEdit {
            objectName: "deviceLinkCode"
            visible: sheet.model.hasSession && sheet.model.code !== ""
            text: sheet.model.code
            readOnly: true
            selectByMouse: true
            font.family: "monospace"
            font.pixelSize: Theme.fontHeadline
            font.bold: true
            color: Theme.text
        }
        Button {
            objectName: "deviceLinkConfirm"
            visible: sheet.model.hasSession && sheet.model.code !== ""
            text: "Confirmer l’association"
            highlighted: true
            enabled: sheet.model.body.canConfirm
            onClicked: sheet.model.confirm()
        }
        Label {
            objectName: "deviceLinkStatus"
            visible: text !== ""
            text: sheet.model.body.statusLine
            opacity: 0.7
        }
        Label {
            visible: sheet.model.hasSession && sheet.model.code === ""
            text: "En attente du nouvel appareil…"
            opacity: 0.7
        }
        Button {
            objectName: "deviceLinkCancel"
            visible: sheet.model.hasSession
            text: "Annuler le code"
            flat: true
            enabled: sheet.model.body.canCancelCode
            onClicked: sheet.model.cancelCode()
        }
    }

    // The new device.
    Label {
        visible: sheet.model.body.showsProfilePresent
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        text: "Un profil est déjà configuré sur cet appareil."
    }
    ColumnLayout {
        visible: sheet.model.body.showsCodeEntry
        Layout.fillWidth: true
        spacing: Theme.spacingMedium
        TextField {
            objectName: "deviceLinkInput"
            Layout.fillWidth: true
            placeholderText: "Code d’association"
            text: sheet.model.input
            inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
            onTextEdited: sheet.model.input = text
            onAccepted: sheet.model.submitInput()
        }
        Label {
            objectName: "deviceLinkJoinRelay"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: sheet.model.joinRelayLine
            font.pixelSize: Theme.fontCaption
            opacity: 0.7
        }
        Button {
            objectName: "deviceLinkJoin"
            text: "Associer mon appareil"
            highlighted: true
            enabled: sheet.model.body.canJoin
            onClicked: sheet.model.join()
        }
        Button {
            objectName: "deviceLinkReadQr"
            text: "Lire un QR code depuis une image…"
            enabled: !sheet.model.working
            onClicked: imageChooser.open()
        }
    }
    ColumnLayout {
        visible: sheet.model.body.showsSixDigits
        Layout.fillWidth: true
        spacing: Theme.spacingMedium
        TextField {
            objectName: "deviceLinkSixDigits"
            Layout.fillWidth: true
            placeholderText: "Code d’association à six chiffres"
            echoMode: TextInput.Password
            text: sheet.model.enteredCode
            enabled: !sheet.model.working
            inputMethodHints: Qt.ImhDigitsOnly | Qt.ImhSensitiveData
            onTextEdited: sheet.model.enteredCode = text
            onAccepted: {
                if (sheet.model.body.canSubmitCode && !sheet.model.working)
                    sheet.model.verifyCode()
            }
        }
        Button {
            objectName: "deviceLinkValidate"
            text: "Valider le code"
            highlighted: true
            enabled: !sheet.model.working && sheet.model.body.canSubmitCode
            onClicked: sheet.model.verifyCode()
        }
    }
    ColumnLayout {
        visible: sheet.model.body.showsWaitingForApproval
        Layout.fillWidth: true
        spacing: Theme.spacingMedium
        Label {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: "Code validé. Confirme l’association sur l’appareil déjà connecté."
        }
        Button {
            objectName: "deviceLinkFinish"
            visible: sheet.model.staged
            text: "Terminer l’association"
            flat: true
            enabled: !sheet.model.working
            onClicked: sheet.model.finishLink()
        }
    }

    BusyIndicator {
        visible: sheet.model.working
        running: visible
        implicitWidth: 24
        implicitHeight: 24
    }
    Label {
        objectName: "deviceLinkError"
        visible: sheet.model.error !== ""
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        text: sheet.model.error
        color: Theme.error
        font.pixelSize: Theme.fontCaption
    }

    FileDialog {
        id: imageChooser
        title: "Lire un QR code depuis une image…"
        fileMode: FileDialog.OpenFile
        nameFilters: ["Images (*.png *.jpg *.jpeg *.bmp *.gif *.webp)"]
        onAccepted: sheet.model.readQRPicture(selectedFile)
    }
}
