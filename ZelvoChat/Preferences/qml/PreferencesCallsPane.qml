import QtQuick
import QtQuick.Controls
import ZelvoChat

// "Paramètres des appels": the camera, the microphone and the output, listed as they are plugged
// while the pane shows, with names of one's own for cameras and microphones; the preview's mirror,
// how a call shows and the microphone's noise reduction.
PreferencesPane {
    id: pane

    readonly property CallDevicePreferences devices: pane.preferences.callDevices

    Component.onCompleted: pane.devices.active = true
    Component.onDestruction: {
        pane.devices.active = false
        // The microphone test lives with the pane: leaving it ends a running test.
        if (pane.preferences && pane.preferences.microphoneTest)
            pane.preferences.microphoneTest.reset()
    }

    PreferencesSection {
        title: "Vidéo"
        Label { text: "Caméra" }
        ComboBox {
            objectName: "callCamera"
            implicitWidth: 320
            model: pane.devices.cameraTitles
            currentIndex: pane.devices.cameraIndex
            onActivated: index => pane.devices.chooseCamera(index)
        }
        Button {
            objectName: "renameCamera"
            visible: pane.devices.rename.canRenameCamera
            text: "Renommer cette webcam…"
            onClicked: pane.devices.rename.beginCameraRename()
        }
        Label {
            visible: pane.devices.cameraNotice.length > 0
            text: pane.devices.cameraNotice
            font.pixelSize: Theme.fontCaption
        }
        Switch {
            text: "Afficher ma caméra en miroir"
            Accessible.description: "Modifie uniquement ton aperçu."
            checked: pane.devices.mirrorCamera
            onToggled: pane.devices.mirrorCamera = checked
        }
        Label { text: "Affichage vidéo" }
        ComboBox {
            objectName: "callVideoDisplay"
            implicitWidth: 320
            model: ["Image dans l’image", "Fenêtre classique"]
            currentIndex: pane.devices.videoDisplayIndex
            onActivated: index => pane.devices.videoDisplayIndex = index
        }
    }

    PreferencesSection {
        title: "Disponibilité"
        CallAvailabilitySharingToggle {
            width: parent ? parent.width : implicitWidth
            model: pane.preferences.callAvailability
            switchName: "callAvailabilitySharing"
        }
    }

    PreferencesSection {
        title: "Audio"
        Label { text: "Micro" }
        ComboBox {
            objectName: "callMicrophone"
            implicitWidth: 320
            model: pane.devices.microphoneTitles
            currentIndex: pane.devices.microphoneIndex
            onActivated: index => pane.devices.chooseMicrophone(index)
        }
        Button {
            objectName: "renameMicrophone"
            visible: pane.devices.rename.canRenameMicrophone
            text: "Renommer ce micro…"
            onClicked: pane.devices.rename.beginMicrophoneRename()
        }
        // « Tester le micro »: a meter while it listens, a verdict once it is done.
        Button {
            objectName: "microphoneTestButton"
            text: pane.preferences.microphoneTest.testing ? "Arrêter le test" : "Tester le micro"
            onClicked: pane.preferences.microphoneTest.toggle()
        }
        Label {
            visible: pane.preferences.microphoneTest.testing
            text: "Parle pour vérifier le niveau du micro"
        }
        ProgressBar {
            objectName: "microphoneTestLevel"
            visible: pane.preferences.microphoneTest.testing
            implicitWidth: 320
            from: 0
            to: 1
            value: pane.preferences.microphoneTest.level
            Accessible.name: "Parle pour vérifier le niveau du micro"
            Accessible.description: Math.round(pane.preferences.microphoneTest.level * 100).toLocaleString(Qt.locale(), "f", 0) + " %"
        }
        Label {
            objectName: "microphoneTestResult"
            visible: !pane.preferences.microphoneTest.testing && text.length > 0
            text: pane.preferences.microphoneTest.result
            font.pixelSize: Theme.fontCaption
            opacity: 0.7
        }
        Label { text: "Sortie audio" }
        ComboBox {
            objectName: "callOutput"
            implicitWidth: 320
            model: pane.devices.outputTitles
            currentIndex: pane.devices.outputIndex
            onActivated: index => pane.devices.chooseOutput(index)
        }
        Label {
            objectName: "microphoneInUse"
            text: "Micro utilisé : " + pane.devices.microphoneInUse
        }
        // The call model's level: a running call's microphone takes it at once.
        Label {
            visible: pane.preferences.offersNoiseReduction
            text: "Réduction du bruit du micro"
        }
        ComboBox {
            objectName: "noiseReductionPicker"
            visible: pane.preferences.offersNoiseReduction
            implicitWidth: 320
            model: pane.preferences.noiseReductionTitles
            currentIndex: pane.preferences.noiseReduction
            onActivated: index => pane.preferences.setNoiseReduction(index)
        }
    }

    Connections {
        target: pane.devices.rename
        function onChanged() {
            if (pane.devices.rename.renaming)
                rename.open()
            else
                rename.close()
        }
    }

    Dialog {
        id: rename
        objectName: "callDeviceRename"
        title: "Renommer le périphérique"
        modal: true
        anchors.centerIn: Overlay.overlay
        width: 380
        closePolicy: Popup.CloseOnEscape
        onClosed: pane.devices.rename.cancel()

        Column {
            width: parent.width
            spacing: Theme.spacingMedium
            Label {
                width: parent.width
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: pane.devices.rename.systemName
            }
            TextField {
                objectName: "callDeviceNameDraft"
                width: parent.width
                placeholderText: "Nom dans ZelvoChat"
                text: pane.devices.rename.draft
                onTextEdited: pane.devices.rename.draft = text
            }
            Row {
                spacing: Theme.spacingSmall
                Button {
                    objectName: "callDeviceRenameSave"
                    text: "Enregistrer"
                    onClicked: pane.devices.rename.save()
                }
                Button {
                    objectName: "callDeviceRenameOriginal"
                    text: "Nom d’origine"
                    onClicked: pane.devices.rename.restoreOriginalName()
                }
                Button {
                    text: "Annuler"
                    onClicked: pane.devices.rename.cancel()
                }
            }
        }
    }
}
