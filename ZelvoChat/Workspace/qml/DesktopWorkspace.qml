import QtQuick
import QtQuick.Controls
import ZelvoChat

// The workspace layout: the navigation rail, the sidebar with the conversations and the detail
// column (the pane of the selected conversation, the empty placeholder, the side panel over the
// pane), the preferences over both. Under 800 points it shows one column at a time.
Item {
    id: layout

    required property DesktopWorkspaceModel model
    // The friends category of the preferences.
    property FriendsManagementModel friendsManagement: null
    // The application's permissions checklist, for the preferences' « Autorisations ».
    property ApplicationPermissionsView permissions: null
    property DirectPaneModel directPane: null
    // The workspace's radio, for the card of the empty detail area.
    property RadioPlayback radio: null
    // The call-back strip over the columns.
    property CallbackBannerModel callbackBanner: null
    // The direct pane over the detail column, while nothing covers it.
    property bool showsDirectPane: false
    property bool darkAppearance: false
    // The content's sideways offset while it shakes for a wizz the window could not shake itself.
    readonly property real shakeOffset: contentShake.x
    // The call banner's height at the top (0 without a call): what floats over the layout keeps
    // below it.
    readonly property real callBannerHeight: callBanner.height
    // The shown conversation's composer in the window, for the in-app notice; empty without one.
    readonly property rect composerBounds: layout.showsDirectPane && directPaneLoader.item
                                           ? (directPaneLoader.item as DirectPaneView).composerBounds
                                           : groupView.visible && layout.model.showsPane && !layout.model.paneCovered
                                             ? groupView.composerBounds
                                             : Qt.rect(0, 0, 0, 0)

    Binding {
        target: layout.model.columns
        property: "width"
        value: layout.width
    }

    Connections {
        target: layout.model
        function onWizzShakeChanged() {
            shake.restart()
        }
    }
    // Five eased moves, 315 ms in all, ending at rest; a new wizz starts over from where the
    // content is.
    SequentialAnimation {
        id: shake
        NumberAnimation { target: contentShake; property: "x"; to: -8; duration: 45; easing.type: Easing.InOutCubic }
        NumberAnimation { target: contentShake; property: "x"; to: 8; duration: 70; easing.type: Easing.InOutCubic }
        NumberAnimation { target: contentShake; property: "x"; to: -6; duration: 65; easing.type: Easing.InOutCubic }
        NumberAnimation { target: contentShake; property: "x"; to: 4; duration: 55; easing.type: Easing.InOutCubic }
        NumberAnimation { target: contentShake; property: "x"; to: 0; duration: 80; easing.type: Easing.InOutCubic }
    }

    Row {
        anchors.fill: parent
        transform: Translate {
            id: contentShake
        }

        // The rail and the sidebar exist with an account directory only.
        Loader {
            id: rail
            visible: layout.model.columns.showsRail && rail.status === Loader.Ready
            width: visible ? layout.model.columns.railWidth : 0
            height: parent.height
            Component.onCompleted: {
                if (layout.model.rail)
                    setSource("NavigationRail.qml", {"objectName": "navigationRail", "model": layout.model.rail,
                                                     "darkAppearance": layout.darkAppearance})
            }
        }
        Binding {
            target: rail.item
            property: "darkAppearance"
            value: layout.darkAppearance
            when: rail.item !== null
        }
        Rectangle {
            id: railDivider
            visible: rail.visible
            width: visible ? 1 : 0
            height: parent.height
            color: Qt.rgba(0, 0, 0, 0.25)
        }

        Item {
            width: parent.width - rail.width - railDivider.width
            height: parent.height

            // Over the sidebar and the detail column, in every arrangement.
            Loader {
                id: callBanner
                anchors.left: parent.left
                anchors.right: parent.right
                active: layout.model.callBar !== null
                height: active ? implicitHeight : 0
                // Qt 6.4's linter reads this file's ids as unknown names inside an object whose type
                // has required properties; they resolve at run time.
                sourceComponent: CallCommunicationBar {
                    model: layout.model.callBar // qmllint disable unqualified
                }
            }

            // The call-back strip, for as long as the workspace shows: the requests follow the
            // relay meanwhile.
            Loader {
                id: callbackStrip
                anchors.top: callBanner.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                active: layout.callbackBanner !== null
                height: active ? implicitHeight : 0
                sourceComponent: CallbackBanner {
                    model: layout.callbackBanner // qmllint disable unqualified
                }
            }

            // The columns stay built under the preferences, so the pane keeps its state.
            Row {
                anchors.fill: parent
                anchors.topMargin: callBanner.height + callbackStrip.height
                opacity: layout.model.showsPreferences ? 0 : 1
                enabled: !layout.model.showsPreferences

                Loader {
                    id: sidebar
                    visible: layout.model.columns.showsSidebar && sidebar.status === Loader.Ready
                    width: !visible ? 0 : layout.model.columns.compact ? parent.width : layout.model.columns.sidebarWidth
                    height: parent.height
                    Component.onCompleted: {
                        if (layout.model.sidebar)
                            setSource("SidebarConversationList.qml", {"objectName": "sidebar",
                                                                      "model": layout.model.sidebar,
                                                                      "rail": layout.model.rail,
                                                                      "content": layout.model.content,
                                                                      "otherDeviceCall": layout.model.otherDeviceCall,
                                                                      "profileCard": layout.model.profileCard})
                    }
                }
                Rectangle {
                    id: sidebarDivider
                    visible: sidebar.visible && !layout.model.columns.compact
                    width: visible ? 1 : 0
                    height: parent.height
                    color: Qt.rgba(0.5, 0.5, 0.5, 0.3)
                }

                Item {
                    objectName: "detailColumn"
                    width: parent.width - sidebar.width - sidebarDivider.width
                    height: parent.height
                    visible: layout.model.columns.showsDetailArea && layout.model.showsDetailColumn

                    // The open conversation's wallpaper, under everything the column shows.
                    ChatWallpaperView {
                        objectName: "wallpaper"
                        anchors.fill: parent
                        wallpaper: layout.model.wallpaper
                    }

                    ToolButton {
                        objectName: "compactBack"
                        z: 3
                        // The direct pane's header carries its own.
                        visible: layout.model.columns.compact && !layout.showsDirectPane
                        anchors.left: parent.left
                        anchors.top: parent.top
                        text: "Retour aux conversations"
                        display: AbstractButton.IconOnly
                        width: 32
                        height: 32
                        ToolTip.visible: hovered
                        ToolTip.text: text
                        icon.source: "qrc:/zelvochat/icons/chevron-left.svg"
                        icon.color: layout.palette.windowText
                        onClicked: layout.model.back()
                    }

                    // The pane stays under an open panel, invisible and out of reach, so it keeps
                    // its state.
                    Item {
                        objectName: "pane"
                        anchors.fill: parent
                        anchors.margins: Theme.spacingWide
                        visible: layout.model.showsPane
                        opacity: layout.model.paneCovered ? 0 : 1
                        enabled: !layout.model.paneCovered

                        GroupConversationView {
                            id: groupView
                            objectName: "groupConversation"
                            anchors.fill: parent
                            visible: layout.model.showsGroupConversation
                            model: layout.model.groupConversation
                        }
                        Label {
                            anchors.centerIn: parent
                            visible: layout.model.showsUnavailableConversation
                            text: layout.model.unavailableTitle
                            textFormat: Text.PlainText
                        }
                    }

                    Column {
                        objectName: "emptyWorkspace"
                        visible: layout.model.showsPlaceholder
                        anchors.centerIn: parent
                        spacing: Theme.spacing
                        ZelvoChatWordmark {
                            anchors.horizontalCenter: parent.horizontalCenter
                            dark: layout.darkAppearance
                        }
                        Label {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: layout.model.emptyConversationQuote
                            textFormat: Text.PlainText
                        }
                        Loader {
                            anchors.horizontalCenter: parent.horizontalCenter
                            active: layout.model.vacations !== null
                            sourceComponent: ZarazeriVacations {
                                model: layout.model.vacations // qmllint disable unqualified
                            }
                        }
                        Loader {
                            objectName: "radioCard"
                            anchors.horizontalCenter: parent.horizontalCenter
                            active: layout.radio !== null
                            sourceComponent: RadioVrillon {
                                radio: layout.radio // qmllint disable unqualified
                            }
                        }
                    }
                    // The banner's dates move only while it can be seen.
                    Binding {
                        target: layout.model.vacations
                        property: "active"
                        value: layout.model.showsPlaceholder && layout.visible
                        when: layout.model.vacations !== null
                    }

                    Rectangle {
                        objectName: "sidePanel"
                        anchors.fill: parent
                        visible: layout.model.showsSidePanel
                        color: layout.palette.window

                        // « Profil du contact », over the direct settings it was opened from.
                        Loader {
                            anchors.fill: parent
                            z: 1
                            active: layout.model.contactSettings !== null && layout.model.contactSettings.profile !== null
                            sourceComponent: Rectangle {
                                color: layout.palette.window // qmllint disable unqualified
                                ContactProfileView {
                                    anchors.fill: parent
                                    model: layout.model.contactSettings.profile // qmllint disable unqualified
                                    security: layout.model.conversation ? layout.model.conversation.security : null // qmllint disable unqualified
                                    onGoBack: layout.model.panelBack() // qmllint disable unqualified
                                }
                            }
                        }

                        // The panels without a frame of their own yet: their back button alone.
                        Button {
                            x: Theme.spacingWide
                            y: Theme.spacingWide
                            visible: !layout.model.showsDirectSettings
                                     && !(layout.model.groupPanels && layout.model.groupPanels.appearance)
                            text: layout.model.panelBackTitle
                            onClicked: layout.model.panelBack()
                        }
                        // A direct conversation's settings.
                        Loader {
                            objectName: "directSettingsPanel"
                            anchors.fill: parent
                            active: layout.model.showsDirectSettings && layout.model.contactSettings !== null
                            sourceComponent: DirectSettingsPanel {
                                name: layout.model.directSettingsName // qmllint disable unqualified
                                settings: layout.model.contactSettings // qmllint disable unqualified
                                conversation: layout.model.conversation // qmllint disable unqualified
                                durationSetting: layout.model.durationSetting // qmllint disable unqualified
                                onGoBack: layout.model.panelBack() // qmllint disable unqualified
                            }
                        }
                        // A conversation's appearance, direct or group; « Retour » to its settings.
                        Loader {
                            objectName: "appearancePanel"
                            anchors.fill: parent
                            readonly property ConversationAppearanceModel current:
                                layout.model.groupPanels ? layout.model.groupPanels.appearance : null
                            active: current !== null
                            sourceComponent: ConversationAppearanceView {
                                model: layout.model.groupPanels.appearance // qmllint disable unqualified
                                onGoBack: layout.model.panelBack() // qmllint disable unqualified
                            }
                        }

                        // The group panels bring their own close and back actions; each opening
                        // gets a fresh model.
                        Loader {
                            objectName: "newChatPanel"
                            anchors.fill: parent
                            readonly property NewChatModel current:
                                layout.model.groupPanels ? layout.model.groupPanels.newChat : null
                            onCurrentChanged: current ? setSource("NewChatView.qml", {"model": current}) : setSource("")
                        }
                        Loader {
                            objectName: "groupSettingsPanel"
                            anchors.fill: parent
                            readonly property GroupSettingsPanelModel current:
                                layout.model.groupPanels ? layout.model.groupPanels.groupSettings : null
                            onCurrentChanged: current ? setSource("GroupSettingsPanel.qml", {"model": current})
                                                      : setSource("")
                        }
                    }

                    Rectangle {
                        objectName: "directPane"
                        anchors.fill: parent
                        anchors.margins: Theme.spacingWide
                        visible: layout.showsDirectPane
                        // Clear over a wallpaper, which shows behind the transcript.
                        color: layout.model.wallpaper.shown ? "transparent" : layout.palette.window
                        Loader {
                            id: directPaneLoader
                            anchors.fill: parent
                            Component.onCompleted: {
                                if (layout.directPane)
                                    setSource("DirectPaneView.qml", {"model": layout.directPane,
                                                                      "wizz": layout.model.conversation.wizz,
                                                                      "conversation": layout.model.conversation,
                                                                      "workspace": layout.model})
                            }
                        }
                    }
                }
            }

            PreferencesView {
                anchors.fill: parent
                anchors.topMargin: callBanner.height
                visible: layout.model.showsPreferences
                model: layout.model.preferences
                friendsManagement: layout.friendsManagement
                permissions: layout.permissions
            }

            // The call's shared notes over the main column.
            Loader {
                anchors.fill: parent
                anchors.topMargin: callBanner.height
                active: layout.model.notesHost !== null
                sourceComponent: CallNotesHost {
                    model: layout.model.notesHost // qmllint disable unqualified
                }
            }
        }
    }

    // The call shell over the whole layout while a call is current on this device and neither the
    // « Appel » window nor the call banner holds it (the banner holds the room outside the classic
    // mode while the call floats, until « Afficher l’appel »; a waiting call or the notes' question
    // brings it back), and what ended a call once it has ended; none where the workspace runs
    // without a call model.
    // Over the preferences it stands aside, smaller, in the bottom corner: the panes stay within
    // reach and the call still shows what goes wrong with its devices.
    Loader {
        readonly property bool aside: layout.model.showsPreferences

        objectName: "callShell"
        // Centred, and held within the window, which a layout at its widest may overflow: the
        // call's controls stay on screen. Placed by its position alone, never by anchors that come
        // and go with the preferences: an anchor let go leaves the shell where it held it, and the
        // shell came back from the corner half off the window, its hang-up out of reach.
        x: aside ? parent.width - width - Theme.spacingMedium
                 : Math.max(0, Math.min((parent.width - width) / 2,
                                        (Window.width > 0 ? Window.width : parent.width) - width - 20))
        y: aside ? parent.height - height - Theme.spacingMedium : 60 + layout.callBannerHeight
        scale: aside ? 0.45 : 1
        transformOrigin: Item.BottomRight
        z: 10
        active: layout.model.call !== null
        // Kept while the « Appel » window holds the call, hidden: the room it hands over is built
        // already.
        sourceComponent: VideoCallView {
            visible: layout.model.call.shown // qmllint disable unqualified
                     && (layout.model.callWindow === null || !layout.model.callWindow.showsCall) // qmllint disable unqualified
                     && (layout.model.callBar === null || !layout.model.callBar.holdsRoom // qmllint disable unqualified
                         || layout.model.call.waitingBar.shown || layout.model.call.waitingChoices.shown // qmllint disable unqualified
                         || layout.model.call.notesEnd.shown) // qmllint disable unqualified
            model: layout.model.call // qmllint disable unqualified
            devices: layout.model.preferences ? layout.model.preferences.callDevices : null // qmllint disable unqualified
        }
    }
    // The call's floating video and its camera wall, each a window of its own made while it is open:
    // a closed window is destroyed with its pictures, not kept hidden.
    Loader {
        active: layout.model.call !== null && layout.model.call.room.windows.floatingVideo.isOpen
        sourceComponent: FloatingCallVideo {
            call: layout.model.call // qmllint disable unqualified
            devices: layout.model.preferences ? layout.model.preferences.callDevices : null // qmllint disable unqualified
        }
    }
    Loader {
        active: layout.model.call !== null && layout.model.call.room.windows.cameraWall.isOpen
        sourceComponent: CameraWallWindow {
            call: layout.model.call // qmllint disable unqualified
        }
    }
    // « On ne t’entend plus » above every window, where the desktop allows it; elsewhere the call
    // room shows it at its top.
    Loader {
        active: layout.model.call !== null && layout.model.call.room.windows.microphoneAlert.showing
                && layout.model.call.room.windows.microphoneAlert.floats
        sourceComponent: CallAudioInterruptionWindow {
            alert: layout.model.call.room.windows.microphoneAlert // qmllint disable unqualified
        }
    }
    // The « Appel » window: a call while it rings and is placed, the classic mode's whole call, the
    // invitation to a group call that rings while no call is current.
    Loader {
        active: layout.model.callWindow !== null
        sourceComponent: CallWindowView {
            host: layout.model.callWindow // qmllint disable unqualified
            call: layout.model.call // qmllint disable unqualified
            invitation: layout.model.groupInvitation // qmllint disable unqualified
            devices: layout.model.preferences ? layout.model.preferences.callDevices : null // qmllint disable unqualified
        }
    }
    Loader {
        active: layout.model.call !== null
        sourceComponent: Dialog {
            objectName: "callErrorAlert"
            parent: Overlay.overlay
            anchors.centerIn: parent
            width: 380
            modal: true
            visible: layout.model.call.showsEndedCallError // qmllint disable unqualified
            title: "Appel"
            standardButtons: Dialog.Ok
            // The user's answer dismisses it; a dialog closed by its window going changes nothing.
            onAccepted: layout.model.call.dismissError() // qmllint disable unqualified
            onRejected: layout.model.call.dismissError() // qmllint disable unqualified

            Label {
                width: parent.width
                text: layout.model.call.errorText // qmllint disable unqualified
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
            }
        }
    }
}
