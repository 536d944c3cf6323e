import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// The dark red card of a second call: the caller and the choice tiles of the page shown.
Pane {
    id: card

    required property WaitingCallChoicesModel model

    objectName: "call.waiting.choices"
    visible: card.model.shown
    enabled: card.model.enabled
    padding: 8
    palette.windowText: "white"
    palette.buttonText: "white"

    background: Rectangle {
        radius: 14
        color: Qt.rgba(0.28, 0.065, 0.09, 1)
    }

    component Tile: Button {
        id: tile

        property color fill: Qt.rgba(1, 1, 1, 0.15)
        property color ink: "white"

        flat: true
        implicitWidth: 78
        implicitHeight: 52
        Accessible.name: text
        ToolTip.visible: hovered
        ToolTip.text: text
        background: Rectangle {
            radius: 9
            color: tile.fill
        }
        palette.buttonText: ink
        contentItem: Label {
            text: tile.text
            color: tile.ink
            opacity: tile.enabled ? 1 : 0.5
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.Wrap
            maximumLineCount: 2
            font.pixelSize: 12
            font.weight: Font.Medium
        }
    }

    RowLayout {
        anchors.fill: parent
        spacing: 10

        ColumnLayout {
            spacing: 2
            Label {
                text: card.model.title
                textFormat: Text.PlainText
                font.weight: Font.DemiBold
                color: "white"
            }
            Label {
                text: card.model.subtitle
                textFormat: Text.PlainText
                color: Qt.rgba(1, 1, 1, 0.78)
            }
        }
        RowLayout {
            visible: card.model.showsActions
            spacing: 3
            Tile {
                visible: card.model.showsAdd
                enabled: card.model.addEnabled
                text: "Ajouter"
                onClicked: card.model.showAdd()
            }
            Tile {
                enabled: card.model.holdEnabled
                text: "Attente et répondre"
                fill: Qt.rgba(0.73, 0.92, 0.77, 1)
                ink: "black"
                onClicked: card.model.holdAndAnswer()
            }
            Tile {
                text: "Quitter et répondre"
                fill: Qt.rgba(0.96, 0.82, 0.66, 1)
                ink: "black"
                onClicked: card.model.replaceAndAnswer()
            }
            Tile {
                objectName: "waitingDeclineTile"
                text: "Refuser"
                fill: Qt.rgba(0.73, 0.13, 0.24, 1)
                onClicked: card.model.decline()
            }
        }
        RowLayout {
            visible: card.model.showsAddPage
            spacing: 3
            Tile {
                text: "Retour"
                onClicked: card.model.back()
            }
            Tile {
                visible: card.model.canInviteDirectly
                text: "Inviter directement"
                fill: Qt.rgba(0.74, 0.89, 0.90, 1)
                ink: "black"
                onClicked: card.model.inviteDirectly()
            }
            Tile {
                visible: card.model.needsHostApproval
                text: "Demander à l’hôte"
                onClicked: card.model.askHost()
            }
        }
        RowLayout {
            visible: card.model.showsCameraPage
            spacing: 3
            Tile {
                text: "Retour"
                onClicked: card.model.back()
            }
            Tile {
                text: "Avec caméra"
                fill: Qt.rgba(0.73, 0.92, 0.77, 1)
                ink: "black"
                onClicked: card.model.answerWithCamera(true)
            }
            Tile {
                text: "Sans caméra"
                onClicked: card.model.answerWithCamera(false)
            }
        }
    }
}
