import QtQuick
import QtQuick.Controls
import ZelvoChat

// "Notifications": the quiet hours, what banners and sounds show inside the application, and what
// the desktop's alerts show, with a test alert that says why one may not appear.
PreferencesPane {
    id: pane

    readonly property QuietHoursPreferences quietHours: pane.preferences.quietHours

    readonly property NotificationTestAlert test: pane.preferences.notificationTest

    PreferencesSection {
        title: "Heures silencieuses"
        footer: pane.quietHours.footer
        Switch {
            objectName: "quietHoursEnabled"
            text: "Ne pas déranger"
            checked: pane.quietHours.enabled
            onToggled: pane.quietHours.enabled = checked
        }
        Row {
            visible: pane.quietHours.enabled
            spacing: Theme.spacingMedium
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: "De"
            }
            TextField {
                objectName: "quietHoursStart"
                inputMask: "99:99"
                text: pane.quietHours.startText
                onEditingFinished: {
                    if (!pane.quietHours.setStartText(text))
                        text = pane.quietHours.startText
                }
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: "À"
            }
            TextField {
                objectName: "quietHoursEnd"
                inputMask: "99:99"
                text: pane.quietHours.endText
                onEditingFinished: {
                    if (!pane.quietHours.setEndText(text))
                        text = pane.quietHours.endText
                }
            }
        }
    }

    PreferencesSection {
        title: "Pendant l’utilisation de ZelvoChat"
        footer: "Ces réglages s’appliquent aux nouveaux messages reçus dans une autre conversation."
        Label { text: "Contenu de la bannière" }
        ComboBox {
            objectName: "bannerContent"
            implicitWidth: 320
            model: ["Masquer la bannière", "Nom et photo", "Nom, photo et message"]
            currentIndex: pane.preferences.foregroundPreviewIndex
            onActivated: index => pane.preferences.foregroundPreviewIndex = index
        }
        Switch {
            text: "Son des messages dans l’app"
            checked: pane.preferences.foregroundSound
            onToggled: pane.preferences.foregroundSound = checked
        }
    }

    PreferencesSection {
        title: "Alertes du bureau"
        footer: "Le bureau affiche ces alertes quand tu utilises une autre app. Ses réglages définissent où elles apparaissent et si elles font du son."
        Label { text: "Contenu de l’alerte de message" }
        ComboBox {
            objectName: "alertContent"
            implicitWidth: 320
            model: ["Aucun détail · Nouveau message", "Nom, photo et message"]
            currentIndex: pane.preferences.showMessagePreview ? 1 : 0
            onActivated: index => pane.preferences.showMessagePreview = index === 1
        }
        Button {
            objectName: "notificationTestButton"
            text: "Envoyer une alerte de test"
            enabled: !pane.test.testing
            onClicked: pane.test.send()
        }
        BusyIndicator {
            visible: pane.test.testing
            running: pane.test.testing
        }
        Label {
            objectName: "notificationTestResult"
            visible: pane.test.result.length > 0
            width: parent ? parent.width : implicitWidth
            wrapMode: Text.Wrap
            text: pane.test.result
            font.pixelSize: Theme.fontCaption
            opacity: 0.7
        }
    }
}
