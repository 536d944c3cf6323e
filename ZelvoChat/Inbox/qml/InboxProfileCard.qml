import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import ZelvoChat

// The own profile card at the head of the sidebar: the avatar and the name open the own profile,
// the status opens its form in a popover, the round button's menu sets the availability.
Control {
    id: card

    required property InboxProfileCardModel model
    readonly property color accent: Theme.accentOn(card.palette.window)
    readonly property inboxAvailability availability: card.model.availability

    objectName: "profileCard"
    visible: card.model.shown
    leftPadding: 7
    rightPadding: 7
    topPadding: Theme.spacingCompact
    bottomPadding: Theme.spacingCompact
    // What the tests and screen readers read of the card: its title.
    property string text: card.model.name
    Accessible.name: card.model.name
    Accessible.description: card.availability.value

    // A capsule: the window's colour, opaque when transparency is to be reduced, else see-through;
    // the tint from top to bottom; the highlight at the top only over a see-through fill.
    background: Rectangle {
        objectName: "profileCardBackground"
        radius: height / 2
        color: Theme.alpha(Theme.window, card.model.reduceTransparency ? 1 : 0.72)
        border.width: 1
        border.color: Theme.alpha(card.accent, 0.42)
        Rectangle {
            anchors.fill: parent
            anchors.margins: 1
            radius: height / 2
            opacity: card.model.tintOpacity
            gradient: Gradient {
                GradientStop { position: 0; color: Theme.dark ? Qt.rgba(0.2, 0.27, 0.35, 1) : Qt.rgba(0.88, 0.91, 0.95, 1) }
                GradientStop { position: 1; color: Theme.dark ? Qt.rgba(0.1, 0.13, 0.17, 1) : Qt.rgba(0.95, 0.96, 0.97, 1) }
            }
        }
        Rectangle {
            objectName: "profileCardHighlight"
            anchors.fill: parent
            anchors.margins: 1
            radius: height / 2
            visible: !card.model.reduceTransparency
            gradient: Gradient {
                GradientStop { position: 0; color: Theme.alpha(Theme.onFill, Theme.dark ? 0.14 : 0.54) }
                GradientStop { position: 0.5; color: "transparent" }
            }
        }
    }

    contentItem: RowLayout {
        spacing: Theme.spacingMedium

        AbstractButton {
            objectName: "profileCardAvatar"
            implicitWidth: 42
            implicitHeight: 42
            Accessible.name: "Mon profil"
            Accessible.description: card.model.callText
            onClicked: card.model.openProfile()
            contentItem: ProfileAvatar {
                picture: card.model.avatar
                size: 42
            }
            background: null
            // A thin ring of the accent inside the picture's circle; it takes no clicks.
            Rectangle {
                objectName: "profileCardAvatarRing"
                anchors.fill: parent
                radius: width / 2
                color: "transparent"
                border.width: 1
                border.color: Theme.alpha(card.accent, 0.34)
            }
            // The call running on this device: a red disc with the camera or the telephone.
            Rectangle {
                objectName: "profileCardCallBadge"
                visible: card.model.callText !== ""
                x: parent.width - width + 2
                y: parent.height - height + 2
                width: 19
                height: 19
                radius: 9.5
                color: card.model.callColor
                border.width: 1.5
                border.color: card.palette.window
                IconImage {
                    anchors.centerIn: parent
                    source: card.model.callIcon
                    sourceSize.width: 11
                    sourceSize.height: 11
                    color: Theme.onFill
                }
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 1
            AbstractButton {
                objectName: "profileCardName"
                Layout.fillWidth: true
                onClicked: card.model.openProfile()
                background: null
                contentItem: RowLayout {
                    spacing: 5
                    Label {
                        Layout.fillWidth: true
                        text: card.model.name
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.weight: Font.DemiBold
                    }
                    Label {
                        visible: card.model.pseudoLine !== ""
                        text: card.model.pseudoLine
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: Theme.fontCaption
                        opacity: 0.6
                    }
                }
            }
            AbstractButton {
                objectName: "editOwnStatus"
                Layout.fillWidth: true
                Accessible.description: "Modifier le statut personnalisé"
                onClicked: statusPopup.open()
                background: null
                contentItem: ColumnLayout {
                    spacing: 0
                    StatusMessageText {
                        objectName: "ownStatus"
                        Layout.fillWidth: true
                        Layout.preferredHeight: implicitHeight
                        visible: card.model.message !== ""
                        message: card.model.styledMessage
                        accent: card.palette.windowText
                        dark: Theme.dark
                        pixelSize: Theme.fontCaption
                    }
                    Label {
                        visible: card.model.message === ""
                        text: "Statut personnalisé"
                        opacity: 0.6
                        font.pixelSize: Theme.fontCaption
                    }
                }
            }
            Label {
                objectName: "profileCardError"
                visible: card.model.statusError !== ""
                Layout.fillWidth: true
                text: card.model.statusError
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.fontTiny
                color: Theme.error
            }
        }

        // The availability button: its menu sets the availability in one click.
        ToolButton {
            objectName: "inbox.profile.availability"
            // What a screen reader says of it, readable by the tests.
            readonly property string value: card.availability.value
            implicitWidth: 34
            implicitHeight: 34
            enabled: !card.model.savingStatus
            Accessible.name: "Disponibilité"
            Accessible.description: card.availability.value
            ToolTip.visible: hovered
            ToolTip.text: card.availability.tooltip
            // Over the button, at the card's trailing edge: the card sits at the foot of the window.
            onClicked: availabilityMenu.popup(card.width - card.rightPadding - width, -availabilityMenu.implicitHeight)
            background: Rectangle {
                radius: width / 2
                color: Theme.alpha(card.accent, Theme.dark ? 0.15 : 0.10)
            }
            contentItem: IconImage {
                source: "qrc:/zelvochat/icons/" + card.availability.symbol.replace(/\./g, "-") + ".svg"
                sourceSize.width: 18
                sourceSize.height: 18
                color: card.availability.orange ? Theme.unavailable : card.accent
            }
        }
    }

    Menu {
        id: availabilityMenu
        objectName: "availabilityMenu"
        MenuItem {
            objectName: "availabilityNone"
            text: (card.availability.noStatus ? "✓ " : "– ") + "Aucun statut"
            onTriggered: card.model.chooseNoStatus()
        }
        MenuItem {
            objectName: "availabilityTemporary"
            text: "Temporairement indisponible"
            onTriggered: card.model.chooseTemporary()
        }
        Menu {
            objectName: "availabilityDurations"
            title: "Indisponible pendant…"
            Repeater {
                model: card.model.durationTitles
                delegate: MenuItem {
                    required property string modelData
                    required property int index
                    objectName: "availabilityDuration"
                    text: modelData
                    onTriggered: card.model.chooseDurationAt(index) // qmllint disable unqualified
                }
            }
        }
        MenuItem {
            objectName: "availabilityPlanned"
            text: "Absence programmée…"
            icon.source: "qrc:/zelvochat/icons/calendar.svg"
            onTriggered: card.model.editPresence()
        }
    }

    // The planned-absence sheet, over the window; its draft goes with it.
    Dialog {
        objectName: "presenceEditorSheet"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 420
        height: Math.min(540, parent ? parent.height - 24 : 540)
        modal: true
        visible: card.model.presenceEditor !== null
        closePolicy: card.model.presenceEditor && card.model.presenceEditor.saving
                     ? Popup.NoAutoClose : Popup.CloseOnEscape
        onClosed: card.model.closePresenceEditor()
        Loader {
            anchors.fill: parent
            active: card.model.presenceEditor !== null
            sourceComponent: ProfilePresenceEditor {
                editor: card.model.presenceEditor // qmllint disable unqualified
                onCancelled: card.model.closePresenceEditor() // qmllint disable unqualified
            }
        }
    }

    // The status form, in a popover over the card; made anew at each opening.
    Popup {
        id: statusPopup
        objectName: "statusEditorPopup"
        y: -height - Theme.spacing
        padding: Theme.spacingRoomy
        modal: true
        closePolicy: card.model.statusEditor.saving ? Popup.NoAutoClose : Popup.CloseOnEscape | Popup.CloseOnPressOutside
        Loader {
            id: statusForm
        }
        Connections {
            target: statusForm.item
            ignoreUnknownSignals: true
            function onCloseRequested() { statusPopup.close() }
        }
        onOpened: statusForm.setSource("ProfileStatusEditor.qml", {"editor": card.model.statusEditor, "layout": "sheet"})
        onClosed: statusForm.source = ""
    }
}
