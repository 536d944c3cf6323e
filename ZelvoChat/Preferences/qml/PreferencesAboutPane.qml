import QtQuick
import QtQuick.Controls
import ZelvoChat

// "À propos": a problem to report, the version, the updates, and how the application works: the
// checks spaced at night, the relay this device talks to, the diagnostic of the current call.
PreferencesPane {
    id: pane

    PreferencesSection {
        Button {
            objectName: "reportProblemButton"
            visible: pane.preferences.about.offersProblemReport
            text: "Signaler un problème…"
            onClicked: pane.preferences.about.reportProblem()
        }
        Label {
            objectName: "preferencesVersion"
            text: "Version de ZelvoChat : " + pane.preferences.about.versionText
        }
        Button {
            objectName: "releaseHistoryButton"
            text: "Historique des versions"
            onClicked: pane.preferences.about.openReleaseHistory()
        }
        Button {
            objectName: "checkForUpdatesButton"
            visible: pane.preferences.about.offersUpdateCheck
            text: "Mettre à jour…"
            onClicked: pane.preferences.about.checkForUpdates()
        }
    }
    ReleaseHistorySheet {
        history: pane.preferences.about.releaseHistory
        onCloseRequested: pane.preferences.about.closeReleaseHistory()
    }
    PreferencesSection {
        title: "Fonctionnement"
        Switch {
            objectName: "slowAtNight"
            text: "Réduire les vérifications entre 22 h et 6 h"
            checked: pane.preferences.slowAtNight
            onToggled: pane.preferences.slowAtNight = checked
        }
        Label {
            width: parent ? parent.width : implicitWidth
            wrapMode: Text.Wrap
            text: "Les vérifications périodiques sont espacées lorsque la réception en direct fonctionne. Les messages et les appels restent immédiats."
            font.pixelSize: Theme.fontCaption
            opacity: 0.7
        }
        Button {
            objectName: "relaySetupButton"
            visible: pane.preferences.deviceSetup.offersRelaySetup
            text: "Configuration du relais…"
            onClicked: pane.preferences.deviceSetup.openRelaySetup()
        }
        // Ten seconds of the current call, measured here and copied as plain text.
        Loader {
            active: pane.preferences.about.callDiagnostic !== null
            visible: active
            sourceComponent: CallPerformanceReportView {
                button: pane.preferences.about.callDiagnostic // qmllint disable unqualified
            }
        }
    }
}
