import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// The main window. Linux has no global menu bar, so the application's menu commands sit in this
// window's own menu bar; each one only forwards to the application object.
ApplicationWindow {
    id: workspace

    required property ParlumeApp app
    // What the window shows.
    readonly property WorkspaceModel model: app.workspace
    // The own profile sheet's model; null without an account directory.
    readonly property OwnProfileViewModel ownProfile: workspace.model.layout && workspace.model.layout.profileCard
                                                      ? workspace.model.layout.profileCard.ownProfile : null

    title: workspace.model.windowTitle
    width: 1020
    height: 690
    minimumWidth: 480
    minimumHeight: 460
    // Shown once it knows what it shows first: the onboarding or the workspace with its list.
    visible: workspace.app.startDecided

    // The appearance the user chose ("appearance.theme"), the desktop's own for "system", as the
    // theme's palette: the tint is teal on dark and a deep blue-green on light.
    palette.window: Theme.window
    palette.windowText: Theme.windowText
    palette.base: Theme.base
    palette.text: Theme.text
    palette.button: Theme.button
    palette.buttonText: Theme.buttonText
    palette.highlight: Theme.highlight

    Action {
        id: updateAction
        objectName: "updateAction"
        text: "Mettre à jour…"
        enabled: workspace.app.offersUpdateCheck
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
        enabled: workspace.app.offersMicrophoneEffects
        onTriggered: workspace.app.openMicrophoneEffects()
    }

    Action {
        id: bugReportAction
        text: "Signaler un problème…"
        enabled: workspace.app.offersBugReport
        onTriggered: workspace.app.openBugReport()
    }

    // Closing the window may leave the application in the tray; this ends it, as the tray's own.
    Action {
        id: quitAction
        text: "Quitter"
        shortcut: "Ctrl+Q"
        onTriggered: Qt.quit()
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

    // A command the application does not offer yet is left out of its menu, and a menu left
    // without a command has no title.
    menuBar: MenuBar {
        id: workspaceMenuBar

        delegate: MenuBarItem {
            id: menuTitle
            readonly property bool offered: menuTitle.menu !== null && menuTitle.menu.enabled
            // Out of the keyboard's way too: the arrows pass over a title that is not there.
            enabled: menuTitle.offered
            visible: menuTitle.offered
            width: menuTitle.offered ? menuTitle.implicitWidth : 0
        }

        Menu {
            title: "ZelvoChat"
            closePolicy: workspace.menuClosePolicy
            CommandMenuItem { action: updateAction }
            MenuSeparator {
                id: updateSeparator
                visible: updateAction.enabled
                height: updateAction.enabled ? updateSeparator.implicitHeight : 0
            }
            CommandMenuItem { action: preferencesAction }
            MenuSeparator {}
            CommandMenuItem { action: quitAction }
        }
        Menu {
            title: "Appel"
            enabled: microphoneEffectsAction.enabled
            closePolicy: workspace.menuClosePolicy
            CommandMenuItem { action: microphoneEffectsAction }
        }
        Menu {
            title: "Aide"
            enabled: bugReportAction.enabled
            closePolicy: workspace.menuClosePolicy
            CommandMenuItem { action: bugReportAction }
        }
    }

    // The red banner across the top while alerts are not fully enabled.
    header: Rectangle {
        visible: workspace.model.showsPermissionBanner
        height: visible ? bannerRow.implicitHeight + 32 : 0
        color: Qt.rgba(0.78, 0.07, 0.13, 1)

        Row {
            id: bannerRow
            anchors.fill: parent
            anchors.margins: Theme.spacingWide
            spacing: Theme.spacingRoomy

            Column {
                spacing: Theme.spacingSmall
                anchors.verticalCenter: parent.verticalCenter
                Label {
                    text: "Les notifications sont désactivées"
                    color: Theme.onFill
                    font.bold: true
                }
                Label {
                    text: "Active les alertes pour être averti des messages et des appels."
                    color: Theme.onFill
                }
            }
            Button {
                anchors.verticalCenter: parent.verticalCenter
                text: workspace.model.permissionButtonText
                onClicked: workspace.model.enableNotifications()
            }
        }
    }

    // The root content: the onboarding while the account needs it, else the workspace layout.
    Item {
        anchors.fill: parent

        Item {
            objectName: "onboarding"
            visible: workspace.model.showsOnboarding
            anchors.fill: parent
            // The views of the first run exist only with their models.
            Loader {
                anchors.fill: parent
                anchors.bottomMargin: invitationNote.visible ? invitationNote.height + Theme.spacingLarge : 0
                Component.onCompleted: {
                    if (workspace.app.onboarding)
                        setSource("OnboardingScreen.qml",
                                  {"model": workspace.app.onboarding, "content": workspace.model.content})
                }
            }
            Label {
                id: invitationNote
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: Theme.spacingLarge + 48
                visible: workspace.model.showsStoredInvitation
                text: "Une invitation t’attend : elle sera acceptée une fois ton compte configuré."
            }
        }

        DesktopWorkspace {
            id: workspaceContent
            objectName: "workspaceContent"
            anchors.fill: parent
            visible: workspace.model.showsWorkspace
            model: workspace.model.layout
            friendsManagement: workspace.app.friendsManagement
            permissions: workspace.app.permissions
            directPane: workspace.app.directPane
            radio: workspace.model.radio
            callbackBanner: workspace.model.callbackBanner
            showsDirectPane: workspace.model.showsDirectPane
            darkAppearance: workspace.app.darkAppearance
        }

        // The in-app notice of a message that came while the application is in front.
        // It rests on the shown conversation's composer, at the trailing edge, and is never wider
        // than that composer: what the user writes stays in view.
        ForegroundMessageBanner {
            id: messageNotice
            objectName: "messageNotice"
            model: workspace.model.messageBanner
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.bottomMargin: workspace.model.messageBanner.bottomInset
            width: Math.min(workspace.model.messageBanner.maxWidth, implicitWidth)
            z: 2
        }
        Binding {
            target: workspace.model.messageBanner
            property: "area"
            value: Qt.size(messageNotice.parent.width, messageNotice.parent.height)
        }
        Binding {
            target: workspace.model.messageBanner
            property: "composer"
            value: {
                const bounds = workspaceContent.visible ? workspaceContent.composerBounds : Qt.rect(0, 0, 0, 0)
                if (bounds.width <= 0 || bounds.height <= 0) return Qt.rect(0, 0, 0, 0)
                // From the window into the area the card covers.
                const area = messageNotice.parent
                return area.mapFromItem(null, bounds.x, bounds.y, bounds.width, bounds.height)
            }
        }

        // A device whose account needs attention can still sign out.
        SignOutButton {
            objectName: "signOutInset"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: Theme.spacingLarge
            visible: workspace.model.showsSignOutInset
            content: workspace.model.content
        }

        // The enlarged video over the whole workspace, made anew for each video.
        Loader {
            objectName: "expandedVideoHost"
            anchors.fill: parent
            z: 4
            active: AttachmentVideoPresenter.presenting
            sourceComponent: ExpandedVideoView {
                playback: AttachmentVideoPresenter.presented
                onCloseRequested: AttachmentVideoPresenter.close()
                Component.onCompleted: forceActiveFocus()
            }
        }
    }

    // The problem report form, made afresh at each presentation: the sheet is handed its form
    // once, and goes before the form it shows.
    Loader {
        id: bugReportLoader
        anchors.fill: parent
        function present() {
            // Put away at once: the loader lets go of its sheet only later.
            if (bugReportLoader.item)
                bugReportLoader.item.visible = false
            bugReportLoader.source = ""
            if (workspace.model.bugReport !== null)
                bugReportLoader.setSource("BugReportSheet.qml", { form: workspace.model.bugReport, visible: true })
        }
        Component.onCompleted: present()
        Connections {
            target: workspace.model
            function onBugReportChanged() { bugReportLoader.present() }
        }
        Connections {
            target: bugReportLoader.item
            function onDismissed(form: BugReportForm) { workspace.model.closeBugReportForm(form) }
        }
    }

    // The friends window, the workspace's sheet "friends"; every opening starts afresh.
    Dialog {
        objectName: "friendsSheet"
        anchors.centerIn: parent
        width: Math.min(parent.width - 24, 520)
        height: Math.min(parent.height - 24, 640)
        modal: true
        visible: workspace.model.showsFriendsSheet
        title: "Amis"
        onOpened: {
            if (workspace.app.friends)
                workspace.app.friends.opened()
        }
        // Closed by the user (Escape, a click outside) the sheet ends; closed because another
        // sheet took its place (the own profile), that one stays.
        onClosed: {
            if (workspace.app.friends)
                workspace.app.friends.closed()
            if (workspace.model.showsFriendsSheet)
                workspace.model.closeSheet()
        }
        header: RowLayout {
            Label {
                Layout.fillWidth: true
                Layout.margins: Theme.spacingLarge
                text: "Amis"
                font.bold: true
                font.pixelSize: Theme.fontSubtitle
            }
            ToolButton {
                objectName: "friendsClose"
                text: "✕"
                Accessible.name: "Fermer"
                ToolTip.visible: hovered
                ToolTip.text: "Fermer"
                onClicked: workspace.model.closeSheet()
            }
        }
        Loader {
            anchors.fill: parent
            Component.onCompleted: {
                if (workspace.app.friends)
                    setSource("FriendsView.qml", {"model": workspace.app.friends})
            }
        }
    }

    // The own profile, the workspace's sheet "profile", from the sidebar's card: 460 points wide,
    // 370 to 490 high; nothing closes it while a save runs.
    Dialog {
        objectName: "profileSheet"
        anchors.centerIn: parent
        width: 460
        height: Math.max(370, Math.min(parent.height - 24, 490))
        modal: true
        padding: 0
        visible: workspace.model.showsProfileSheet && workspace.ownProfile !== null
        closePolicy: workspace.ownProfile && workspace.ownProfile.working
                     ? Popup.NoAutoClose : Popup.CloseOnEscape
        onClosed: {
            if (workspace.model.showsProfileSheet)
                workspace.model.closeSheet()
        }
        background: Rectangle {
            color: Theme.dark ? Qt.rgba(0.09, 0.13, 0.17, 1) : Qt.rgba(0.96, 0.97, 0.98, 1)
            radius: Theme.radiusLarge
        }
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            height: 190
            color: Theme.dark ? Qt.rgba(0.14, 0.19, 0.24, 1) : Qt.rgba(0.89, 0.93, 0.97, 1)
        }
        Loader {
            anchors.fill: parent
            active: workspace.model.showsProfileSheet && workspace.ownProfile !== null
            sourceComponent: OwnProfileView {
                model: workspace.ownProfile // qmllint disable unqualified
            }
        }
        ToolButton {
            objectName: "profileClose"
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: Theme.spacingSection
            text: "✕"
            font.pixelSize: Theme.fontTitle
            enabled: !(workspace.ownProfile && workspace.ownProfile.working)
            Accessible.name: "Fermer"
            ToolTip.visible: hovered
            ToolTip.text: "Fermer"
            onClicked: workspace.model.closeSheet()
        }
    }

    // The recovery key sheet, the workspace's sheet "recoveryKey"; it reads the kept key each time
    // it opens.
    Dialog {
        objectName: "recoveryKeySheet"
        anchors.centerIn: parent
        width: 440
        modal: true
        title: "Clé de récupération"
        visible: workspace.model.showsRecoveryKeySheet
        closePolicy: workspace.app.recoveryKey && workspace.app.recoveryKey.working ? Popup.NoAutoClose
                                                                                   : Popup.CloseOnEscape
        onOpened: {
            if (workspace.app.recoveryKey)
                workspace.app.recoveryKey.open()
        }
        onClosed: {
            if (workspace.model.showsRecoveryKeySheet)
                workspace.model.closeSheet()
        }
        Loader {
            width: parent.width
            Component.onCompleted: {
                if (workspace.app.recoveryKey)
                    setSource("RecoveryKeySheet.qml",
                              {"model": workspace.app.recoveryKey, "workspace": workspace.model})
            }
        }
    }

    // The device-linking sheet, the workspace's sheet "linkDevice": the preferences open it on the
    // device that holds the account, the first run and a link "parlume://associer" on a new one.
    // Each opening starts afresh; closing ends its tasks.
    Dialog {
        objectName: "deviceLinkSheet"
        anchors.centerIn: parent
        width: 440
        modal: true
        // The sheet draws its own header with its close button.
        title: "Associer un appareil"
        header: null
        padding: Theme.spacingPage
        visible: workspace.model.showsDeviceLinkSheet
        closePolicy: Popup.CloseOnEscape
        onOpened: {
            if (workspace.app.deviceLink)
                workspace.app.deviceLink.open(workspace.model.deviceLinkCreating, workspace.model.deviceLinkText)
        }
        onClosed: {
            if (workspace.app.deviceLink)
                workspace.app.deviceLink.close()
            if (workspace.model.showsDeviceLinkSheet)
                workspace.model.closeSheet()
        }
        Loader {
            width: parent.width
            Component.onCompleted: {
                if (workspace.app.deviceLink)
                    setSource("DeviceLinkSheet.qml", {"model": workspace.app.deviceLink, "workspace": workspace.model})
            }
        }
    }

    // « Sécurité de la conversation », from a conversation header's security entry.
    Dialog {
        objectName: "conversationSecuritySheet"
        anchors.centerIn: parent
        width: 414
        modal: true
        title: "Sécurité de la conversation"
        header: null
        padding: 0
        visible: workspace.app.conversationSecurity !== null && workspace.app.conversationSecurity.showing
        closePolicy: Popup.CloseOnEscape
        onClosed: {
            if (workspace.app.conversationSecurity)
                workspace.app.conversationSecurity.close()
        }
        Loader {
            width: parent.width
            Component.onCompleted: {
                if (workspace.app.conversationSecurity)
                    setSource("ConversationSecuritySheetView.qml", {"model": workspace.app.conversationSecurity})
            }
        }
    }

    // « Vérifier la clé », above the security sheet it may be opened from, or alone for a link the
    // desktop opened. Each opening starts afresh.
    Dialog {
        objectName: "identityVerificationSheet"
        anchors.centerIn: parent
        width: 470
        modal: true
        title: "Vérifier la clé"
        header: null
        padding: Theme.spacingPage
        visible: workspace.app.identityVerification !== null && workspace.app.identityVerification.showing
        closePolicy: Popup.CloseOnEscape
        onClosed: {
            if (workspace.app.identityVerification)
                workspace.app.identityVerification.close()
        }
        Loader {
            width: parent.width
            Component.onCompleted: {
                if (workspace.app.identityVerification)
                    setSource("IdentityVerificationSheet.qml", {"model": workspace.app.identityVerification})
            }
        }
    }

    // The permissions sheet, the introduction of a first start: 530 by 420, « Terminer » closes it.
    Dialog {
        objectName: "permissionsSheet"
        anchors.centerIn: parent
        width: 530
        height: 420
        modal: true
        padding: 0
        visible: workspace.model.showsPermissionsSheet
        closePolicy: Popup.NoAutoClose
        // Made anew at each opening: the checklist reads the permissions again.
        onOpened: {
            if (workspace.app.permissions)
                permissionsForm.setSource("ApplicationPermissionsSheet.qml", {"model": workspace.app.permissions})
        }
        onClosed: permissionsForm.source = ""
        Loader {
            id: permissionsForm
            anchors.fill: parent
        }
    }

    // The sheet "Assistant IA": one question, "Demander", then the answer or an error text.
    Dialog {
        id: assistantSheet
        objectName: "assistantSheet"
        readonly property var question: workspace.model.assistant
        anchors.centerIn: parent
        width: Math.max(480, Math.min(parent.width - 2 * Theme.spacingLarge, 560))
        height: Math.max(400, Math.min(parent.height - 2 * Theme.spacingLarge, 520))
        modal: true
        visible: question !== null
        title: "Assistant IA"
        standardButtons: Dialog.Close
        onRejected: workspace.model.closeSheet()

        ScrollView {
            anchors.fill: parent
            ScrollBar.vertical.policy: ScrollBar.AlwaysOn
            contentWidth: availableWidth

            Column {
                // Clear of the scroll bar.
                width: parent.width - Theme.spacingLarge
                spacing: Theme.spacingRoomy
                Label {
                    width: parent.width
                    wrapMode: Text.Wrap
                    color: palette.placeholderText
                    text: "Le texte que tu envoies part directement chez le fournisseur extérieur de l’assistant, qui s’en sert pour rédiger la réponse."
                }
                TextArea {
                    objectName: "assistantPrompt"
                    width: parent.width
                    placeholderText: "Écrire une question"
                    wrapMode: TextEdit.Wrap
                    height: Math.min(Math.max(implicitHeight, 3 * font.pixelSize * 1.6), 6 * font.pixelSize * 1.6)
                    text: assistantSheet.question ? assistantSheet.question.prompt : ""
                    onTextChanged: if (assistantSheet.question && assistantSheet.question.prompt !== text)
                                       assistantSheet.question.prompt = text
                }
                Label {
                    visible: assistantSheet.question !== null && assistantSheet.question.tooLong
                    text: "La question est trop longue."
                    color: Theme.danger
                }
                Button {
                    objectName: "assistantAsk"
                    text: "Demander"
                    highlighted: true
                    enabled: assistantSheet.question !== null && assistantSheet.question.canAsk
                    onClicked: assistantSheet.question.submit()
                }
                Row {
                    visible: assistantSheet.question !== null && assistantSheet.question.asking
                    spacing: Theme.spacingCompact
                    BusyIndicator {
                        width: 20
                        height: 20
                        running: parent.visible
                    }
                    Label {
                        text: "Réponse en cours…"
                    }
                }
                TextEdit {
                    objectName: "assistantAnswer"
                    visible: text !== ""
                    width: parent.width
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.PlainText
                    color: Theme.text
                    text: assistantSheet.question ? assistantSheet.question.answer : ""
                }
                Label {
                    objectName: "assistantError"
                    visible: text !== ""
                    width: parent.width
                    wrapMode: Text.Wrap
                    color: Theme.danger
                    text: assistantSheet.question ? assistantSheet.question.error : ""
                }
            }
        }
    }

    // The alert "Conversation": whatever error the workspace reports.
    Dialog {
        objectName: "conversationAlert"
        anchors.centerIn: parent
        width: 400
        modal: true
        visible: workspace.model.showsErrorAlert
        title: "Conversation"
        standardButtons: Dialog.Ok
        onAccepted: workspace.model.dismissError()
        onRejected: workspace.model.dismissError()

        Label {
            text: workspace.model.errorText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            width: parent.width
        }
    }

    // "Mettre à jour…" and the builds the relay announces: the check, the offer, the download.
    UpdateSheet {
        updates: workspace.app.updates
    }
}
