import QtQuick
import QtQuick.Controls
import ZelvoChat

// "Notifications": what banners and sounds show, and the quiet hours.
PreferencesPane {
    id: pane

    readonly property QuietHoursPreferences quietHours: pane.preferences.quietHours

    readonly property NotificationTestAlert test: pane.preferences.notificationTest

    PreferencesSection {
        title: "Pendant l’utilisation de ZelvoChat"
        footer: "Ces réglages s’appliquent aux nouveaux messages reçus dans une autre conversation."
        Switch {
            text: "Son des messages dans l’app"
            checked: pane.preferences.foregroundSound
            onToggled: pane.preferences.foregroundSound = checked
        }
    }

    PreferencesSection {
        title: "Alertes du bureau"
        footer: "Le bureau affiche ces alertes quand tu utilises une autre app. Ses réglages définissent où elles apparaissent et si elles font du son."
        Switch {
            text: "Texte des messages dans les notifications"
            checked: pane.preferences.showMessagePreview
            onToggled: pane.preferences.showMessagePreview = checked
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
}
