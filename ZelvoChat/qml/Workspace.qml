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

    // The title in the menu bar whose menu is open, if any.
    readonly property MenuBarItem openMenuTitle: {
        for (let i = 0; i < workspaceMenuBar.count; ++i) {
            const title = workspaceMenuBar.itemAt(i)
            if (title && title.menu && title.menu.visible)
                return title
        }
        return null
    }

    // Escape closes an open menu the way a click on its title does, so the menus leave Escape to
    // this shortcut. Closed by the menu itself, Qt 6.4's menu bar keeps believing a menu is open
    // when the pointer rests on the title as the menu closes: hovering the next title then opens
    // that menu, and the click meant to open it closes it again. Closed through its title, the
    // menu leaves the title selected (Escape once more leaves the menu bar) and the next title
    // opens with one click.
    readonly property int menuClosePolicy: Popup.CloseOnPressOutside

    Shortcut {
        sequence: "Esc"
        enabled: workspace.openMenuTitle !== null
        onActivated: workspace.openMenuTitle.triggered()
    }

    menuBar: MenuBar {
        id: workspaceMenuBar

        Menu {
            title: "ZelvoChat"
            closePolicy: workspace.menuClosePolicy
            CommandMenuItem { action: updateAction }
            MenuSeparator {}
            CommandMenuItem { action: preferencesAction }
        }
        Menu {
            title: "Appel"
            closePolicy: workspace.menuClosePolicy
            CommandMenuItem { action: microphoneEffectsAction }
        }
        Menu {
            title: "Aide"
            closePolicy: workspace.menuClosePolicy
            CommandMenuItem { action: bugReportAction }
        }
    }
}
