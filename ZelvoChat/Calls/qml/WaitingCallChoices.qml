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
    padding: Theme.spacing
    palette.windowText: Theme.onFill
    palette.buttonText: Theme.onFill

    background: Rectangle {
        radius: Theme.radiusCard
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
    // The model's spring: 0.42 s of response, damped to 0.76 of critical.
    ParallelAnimation {
        id: entrance

        NumberAnimation {
            target: entranceScale
            property: "yScale"
            to: 1
            duration: card.model.entranceDuration
            easing: card.model.entranceCurve
        }
        NumberAnimation {
            target: entranceOffset
            property: "y"
            to: 0
            duration: card.model.entranceDuration
            easing: card.model.entranceCurve
        }
    }

    // A choice: its symbol on a coloured plate, its caption below; the long title for assistive
    // technologies and the tooltip.
    component Tile: Button {
        id: tile

        required property waitingCallTile modelData

        objectName: "waitingCallTile"
        flat: true
        enabled: tile.modelData.enabled
        text: tile.modelData.caption
        implicitWidth: 68
        implicitHeight: 66
        Layout.minimumWidth: 48
        Layout.maximumWidth: 86
        Layout.minimumHeight: 52
        Layout.alignment: Qt.AlignTop
        Accessible.name: tile.modelData.longTitle
        ToolTip.visible: hovered
        ToolTip.text: tile.modelData.longTitle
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
                icon.source: "qrc:/zelvochat/icons/" + tile.modelData.symbol + ".svg"
                icon.color: tile.modelData.ink
                icon.width: 17
                icon.height: 17
                background: Rectangle {
                    radius: 9
                    color: tile.modelData.fill
                }
                onClicked: tile.clicked()
            }
            Label {
                width: tile.width
                text: tile.text
                color: Theme.onFill
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.pixelSize: Theme.fontTiny
                font.weight: Font.Medium
            }
        }
    }

    GridLayout {
        id: arrangement

        anchors.fill: parent
        // One row while it fits the width the card is given; else the caller above the tiles.
        columns: card.parent && card.parent.width > 0 && card.parent.width < header.implicitWidth + tiles.implicitWidth + 40 ? 1 : 2
        columnSpacing: Theme.spacingMedium
        rowSpacing: 7

        RowLayout {
            id: header

            spacing: 7
            Accessible.role: Accessible.StaticText
            Accessible.name: card.model.title + ", " + card.model.subtitle
            ProfileAvatar {
                Accessible.ignored: true
                size: 31
                picture: card.model.avatar
            }
            ColumnLayout {
                spacing: Theme.spacingTiny
                Label {
                    text: card.model.title
                    textFormat: Text.PlainText
                    maximumLineCount: 1
                    elide: Text.ElideRight
                    font.weight: Font.DemiBold
                    color: Theme.onFill
                }
                Label {
                    text: card.model.subtitle
                    textFormat: Text.PlainText
                    maximumLineCount: 1
                    font.pixelSize: Theme.fontCaption
                    color: Theme.alpha(Theme.onFill, 0.78)
                }
            }
        }
        RowLayout {
            id: tiles

            Layout.alignment: arrangement.columns === 1 ? Qt.AlignHCenter : Qt.AlignVCenter
            spacing: 3
            Repeater {
                model: card.model.tiles
                delegate: Tile {
                    id: choice

                    onClicked: card.model.choose(choice.modelData.choice) // qmllint disable unqualified
                }
            }
        }
    }
}
