import QtQuick
import QtQuick.Controls
import ZelvoChat

// The main window. Linux has no global menu bar, so the application's menu commands sit in this
// window's own menu bar; each one only forwards to the application object.
ApplicationWindow {
    id: workspace

    required property ParlumeApp app

    title: "ZelvoChat"
    width: 1020
    height: 690
    minimumWidth: 480
    minimumHeight: 460
    visible: true

    Action {
        id: updateAction
        text: "Mettre à jour…"
        onTriggered: workspace.app.checkForUpdates()
    }

    Action {
        id: preferencesAction
        text: "Réglages…"
        shortcut: "Ctrl+,"
        onTriggered: workspace.app.openPreferences()
    }

    Action {
        id: microphoneEffectsAction
        text: "Effets du micro…"
        shortcut: "Shift+Ctrl+M"
        onTriggered: workspace.app.openMicrophoneEffects()
    }

    Action {
        id: bugReportAction
        text: "Signaler un problème…"
        onTriggered: workspace.app.openBugReport()
    }

    menuBar: MenuBar {
        Menu {
            title: "ZelvoChat"
            CommandMenuItem { action: updateAction }
            MenuSeparator {}
            CommandMenuItem { action: preferencesAction }
        }
        Menu {
            title: "Appel"
            CommandMenuItem { action: microphoneEffectsAction }
        }
        Menu {
            title: "Aide"
            CommandMenuItem { action: bugReportAction }
        }
    }
}
