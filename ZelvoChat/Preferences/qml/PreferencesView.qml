import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// The preferences window in the workspace: the sidebar of the twelve categories beside the pane of
// the one chosen. Each pane is built when its category is chosen and goes when another is, so its
// passing state starts over; each scrolls, so nothing low in it is out of reach.
FocusScope {
    id: preferences

    required property PreferencesModel model
    // The friends and blocked accounts; none without an account directory.
    property FriendsManagementModel friendsManagement: null
    // The application's permissions checklist; none where the application made none.
    property ApplicationPermissionsView permissions: null

    readonly property PreferencesCategories categories: preferences.model.categories

    // Escape goes back from anywhere in the preferences; a sheet or menu open over them takes it
    // first.
    Keys.onEscapePressed: preferences.model.goBack()
    onVisibleChanged: {
        if (preferences.visible)
            preferences.forceActiveFocus()
    }
    // Another category: a fresh pane, scrolled to its top.
    Connections {
        target: preferences.categories
        function onCurrentChanged() {
            pane.sourceComponent = null
            pane.sourceComponent = paneFrame
        }
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        ColumnLayout {
            objectName: "preferencesSidebar"
            Layout.preferredWidth: 224
            Layout.maximumWidth: 224
            Layout.fillHeight: true
            spacing: 0

            Button {
                objectName: "preferencesBack"
                Layout.leftMargin: Theme.spacingMedium
                Layout.topMargin: Theme.spacingMedium
                flat: true
                text: "‹  Réglages"
                font.pixelSize: Theme.fontHeadline
                font.bold: true
                ToolTip.visible: hovered
                ToolTip.text: "Retour aux conversations"
                Accessible.description: "Retour aux conversations"
                onClicked: preferences.model.goBack()
            }

            ListView {
                objectName: "preferencesCategories"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.margins: Theme.spacingSmall
                clip: true
                spacing: Theme.spacingTiny
                model: preferences.categories.titles
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                delegate: ItemDelegate {
                    id: row
                    required property int index
                    required property string modelData
                    objectName: "preferencesCategory-" + row.index
                    width: ListView.view.width
                    height: Math.max(40, implicitHeight)
                    text: row.modelData
                    highlighted: row.index === preferences.categories.currentIndex // qmllint disable unqualified
                    Accessible.selected: row.highlighted
                    contentItem: Column {
                        spacing: Theme.spacingTiny
                        Label {
                            text: row.text
                            font.pixelSize: Theme.fontBody
                        }
                        Label {
                            visible: row.index === 0 && preferences.categories.profileLine.length > 0 // qmllint disable unqualified
                            text: preferences.categories.profileLine // qmllint disable unqualified
                            font.pixelSize: Theme.fontCaption
                            opacity: 0.7
                            elide: Text.ElideRight
                            width: row.availableWidth
                        }
                    }
                    onClicked: preferences.categories.select(row.index) // qmllint disable unqualified
                }
            }
        }

        Rectangle {
            objectName: "preferencesDivider"
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            color: Theme.windowText
            opacity: 0.12
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            Label {
                objectName: "preferencesTitle"
                Layout.margins: Theme.spacingMedium
                text: preferences.categories.currentTitle
                font.pixelSize: Theme.fontHeadline
                font.bold: true
                Accessible.role: Accessible.Heading
            }

            Loader {
                id: pane
                objectName: "preferencesPane"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.leftMargin: Theme.spacingMedium
                active: preferences.visible
                sourceComponent: paneFrame
            }
        }
    }

    Component {
        id: paneFrame
        ScrollView {
            id: scroller
            objectName: "preferencesScroll"
            clip: true
            contentWidth: availableWidth
            Loader {
                id: paneLoader
                width: scroller.availableWidth - Theme.spacingMedium
                Component.onCompleted: preferences.loadPane(paneLoader) // qmllint disable unqualified
            }
        }
    }

    // The chosen category's pane into `loader`, given what every pane is given.
    function loadPane(loader: Loader) {
        loader.setSource(preferences.paneSource(preferences.categories.currentIndex),
                         {"preferences": preferences.model, "friendsManagement": preferences.friendsManagement,
                          "permissions": preferences.permissions})
    }

    // Each category's pane, in the order of the sidebar.
    function paneSource(index: int): string {
        return ["PreferencesProfilePane.qml", "PreferencesAccountPane.qml", "PreferencesFriendsPane.qml",
                "PreferencesAppearancePane.qml", "PreferencesConversationsPane.qml", "PreferencesCallsPane.qml",
                "PreferencesPrivacyPane.qml", "PreferencesPasswordsPane.qml", "PreferencesSoundsPane.qml",
                "PreferencesNotificationsPane.qml", "PreferencesPermissionsPane.qml",
                "PreferencesAboutPane.qml"][index]
    }

    // The relay address sheet of a device without an account.
    EnrollmentRelaySheetView {
        relay: preferences.model.deviceSetup.enrollmentRelay
        onClosed: preferences.forceActiveFocus()
    }

    // The relay set-up form, while the preferences hold one open.
    Loader {
        id: relaySetupLoader
        readonly property SetupView form: preferences.model.deviceSetup.relaySetup
        onFormChanged: {
            if (relaySetupLoader.form)
                relaySetupLoader.setSource("RelaySetupSheet.qml", {"form": relaySetupLoader.form, "visible": true})
            else {
                relaySetupLoader.source = ""
                // Back to the preferences, where Escape leads to the conversations again.
                if (preferences.visible)
                    preferences.forceActiveFocus()
            }
        }
    }
}
