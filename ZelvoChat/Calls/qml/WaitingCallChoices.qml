import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// The dark red card of a second call: the caller and the choice tiles of the page shown. It comes
// in from a little higher and smaller; in a narrow place the caller sits above the tiles.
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

    transform: [
        Scale {
            id: entranceScale

            origin.x: card.width
            xScale: entranceScale.yScale
            yScale: 1
        },
        Translate {
            id: entranceOffset

            y: 0
        }
    ]
    onVisibleChanged: {
        if (!card.visible || !card.model.animatesEntrance)
            return;
        entranceScale.yScale = 0.96;
        entranceOffset.y = -12;
        entrance.restart();
    }
    ParallelAnimation {
        id: entrance

        SpringAnimation {
            target: entranceScale
            property: "yScale"
            to: 1
            spring: 4
            damping: 0.3
            epsilon: 0.001
        }
        SpringAnimation {
            target: entranceOffset
            property: "y"
            to: 0
            spring: 4
            damping: 0.3
            epsilon: 0.05
        }
    }

    // A choice: its symbol on a coloured plate, its caption below; the long title for assistive
    // technologies and the tooltip.
    component Tile: Button {
        id: tile

        property color fill: Qt.rgba(1, 1, 1, 0.15)
        property color ink: "white"
        property string longTitle: text
        property string symbol

        flat: true
        implicitWidth: 68
        implicitHeight: 66
        Layout.minimumWidth: 48
        Layout.maximumWidth: 86
        Accessible.name: tile.longTitle
        ToolTip.visible: hovered
        ToolTip.text: tile.longTitle
        background: null
        contentItem: Column {
            spacing: 3
            opacity: tile.enabled ? 1 : 0.5

            // The plate draws the symbol in the tile's ink; a press on it is the tile's.
            Button {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 39
                height: 34
                padding: 0
                display: AbstractButton.IconOnly
                focusPolicy: Qt.NoFocus
                Accessible.ignored: true
                icon.source: "qrc:/zelvochat/icons/" + tile.symbol + ".svg"
                icon.color: tile.ink
                icon.width: 17
                icon.height: 17
                background: Rectangle {
                    radius: 9
                    color: tile.fill
                }
                onClicked: tile.clicked()
            }
            Label {
                width: tile.width
                text: tile.text
                color: "white"
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.pixelSize: 10
                font.weight: Font.Medium
            }
        }
    }

    GridLayout {
        id: arrangement

        anchors.fill: parent
        // One row while it fits the width the card is given; else the caller above the tiles.
        columns: card.parent && card.parent.width > 0 && card.parent.width < header.implicitWidth + tiles.implicitWidth + 40 ? 1 : 2
        columnSpacing: 10
        rowSpacing: 7

        ColumnLayout {
            id: header

            Accessible.role: Accessible.StaticText
            Accessible.name: card.model.title + ", " + card.model.subtitle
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
        Item {
            id: tiles

            Layout.alignment: arrangement.columns === 1 ? Qt.AlignHCenter : Qt.AlignVCenter
            implicitWidth: Math.max(actionsRow.visible ? actionsRow.implicitWidth : 0,
                                    addRow.visible ? addRow.implicitWidth : 0,
                                    cameraRow.visible ? cameraRow.implicitWidth : 0)
            implicitHeight: 66

            RowLayout {
                id: actionsRow

                visible: card.model.showsActions
                spacing: 3
                Tile {
                    visible: card.model.showsAdd
                    enabled: card.model.addEnabled
                    text: "Ajouter"
                    longTitle: "Ajouter à l’appel en cours"
                    symbol: "person-badge-plus"
                    onClicked: card.model.showAdd()
                }
                Tile {
                    enabled: card.model.holdEnabled
                    text: "Attente et répondre"
                    longTitle: "Mettre en attente et répondre"
                    symbol: "pause-fill"
                    fill: Qt.rgba(0.73, 0.92, 0.77, 1)
                    ink: "black"
                    onClicked: card.model.holdAndAnswer()
                }
                Tile {
                    text: "Quitter et répondre"
                    longTitle: "Raccrocher et répondre"
                    symbol: "phone-arrow-right"
                    fill: Qt.rgba(0.96, 0.82, 0.66, 1)
                    ink: "black"
                    onClicked: card.model.replaceAndAnswer()
                }
                Tile {
                    objectName: "waitingDeclineTile"
                    text: "Refuser"
                    symbol: "phone-fill"
                    fill: Qt.rgba(0.73, 0.13, 0.24, 1)
                    onClicked: card.model.decline()
                }
            }
            RowLayout {
                id: addRow

                visible: card.model.showsAddPage
                spacing: 3
                Tile {
                    text: "Retour"
                    symbol: "chevron-left"
                    onClicked: card.model.back()
                }
                Tile {
                    visible: card.model.canInviteDirectly
                    text: "Inviter directement"
                    symbol: "person-badge-plus"
                    fill: Qt.rgba(0.74, 0.89, 0.90, 1)
                    ink: "black"
                    onClicked: card.model.inviteDirectly()
                }
                Tile {
                    visible: card.model.needsHostApproval
                    text: "Demander à l’hôte"
                    symbol: "paperplane-fill"
                    onClicked: card.model.askHost()
                }
            }
            RowLayout {
                id: cameraRow

                visible: card.model.showsCameraPage
                spacing: 3
                Tile {
                    text: "Retour"
                    symbol: "chevron-left"
                    onClicked: card.model.back()
                }
                Tile {
                    text: "Avec caméra"
                    symbol: "video-fill"
                    fill: Qt.rgba(0.73, 0.92, 0.77, 1)
                    ink: "black"
                    onClicked: card.model.answerWithCamera(true)
                }
                Tile {
                    text: "Sans caméra"
                    symbol: "video-slash"
                    onClicked: card.model.answerWithCamera(false)
                }
            }
        }
    }
}
