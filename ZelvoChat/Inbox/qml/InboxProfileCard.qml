import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// The own profile card at the bottom of the sidebar: a click opens the own profile. The status
// message is the account's own, still shown as plain text.
ItemDelegate {
    id: card

    required property InboxProfileCardModel model

    objectName: "profileCard"
    visible: card.model.shown
    padding: Theme.spacing
    text: card.model.name
    Accessible.name: card.model.name
    Accessible.description: card.model.availability
    onClicked: card.model.openProfile()

    background: Rectangle {
        radius: Theme.radius
        color: Qt.rgba(0.5, 0.5, 0.5, card.hovered ? 0.16 : 0.09)
    }

    contentItem: RowLayout {
        spacing: Theme.spacingMedium

        Rectangle {
            Layout.preferredWidth: 36
            Layout.preferredHeight: 36
            radius: 18
            color: card.model.avatarColor
            Text {
                anchors.centerIn: parent
                text: card.model.initials
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: 14
                font.weight: Font.DemiBold
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 1
            Text {
                Layout.fillWidth: true
                text: card.model.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: card.palette.windowText
                font.weight: Font.DemiBold
            }
            StatusMessageText {
                objectName: "ownStatus"
                visible: card.model.message !== ""
                Layout.fillWidth: true
                Layout.preferredHeight: implicitHeight
                message: card.model.styledMessage
                accent: card.palette.windowText
                dark: Theme.dark
                pixelSize: Theme.fontCaption
            }
            Text {
                visible: card.model.message === ""
                Layout.fillWidth: true
                text: card.model.availability
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: card.palette.windowText
                opacity: 0.6
                font.pixelSize: Theme.fontCaption
            }
        }
        ToolButton {
            objectName: "editOwnStatus"
            text: "✎"
            Accessible.name: "Statut personnalisé"
            ToolTip.visible: hovered
            ToolTip.text: "Statut personnalisé"
            onClicked: statusPopup.open()
        }
    }

    // The status form, in a popover over the card; made anew at each opening.
    Popup {
        id: statusPopup
        objectName: "statusEditorPopup"
        y: -height - Theme.spacing
        padding: 14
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
