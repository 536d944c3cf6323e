import QtQuick
import QtQuick.Controls
import ZelvoChat

// The strip beside the stage: « Auto » while the layout chooses, a thumbnail per source, the
// camera-off tile last. A thumbnail puts its source on the stage; « Auto » gives the choice back.
ScrollView {
    id: strip

    required property CallRoomViewModel room
    readonly property real thumbnailWidth: strip.width - 16

    objectName: "callSourceStrip"
    clip: true
    ScrollBar.vertical.policy: ScrollBar.AlwaysOff
    ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
    Accessible.name: "Sélection de la vidéo ou du partage"
    background: Rectangle {
        color: Theme.alpha(Theme.onFill, 0.07)
    }

    Column {
        x: 8
        y: 8
        width: strip.thumbnailWidth
        spacing: Theme.spacing

        AbstractButton {
            objectName: "automaticChoice"
            visible: strip.room.scene.showsAutomaticChoice
            width: strip.thumbnailWidth
            height: width * 9 / 16
            text: "Auto"
            Accessible.name: "Choisir automatiquement la caméra"
            Accessible.selected: strip.room.scene.automaticChosen
            ToolTip.visible: hovered
            ToolTip.text: "Choisir automatiquement la caméra"
            onClicked: strip.room.chooseAutomatically()

            background: Rectangle {
                radius: 7
                color: Theme.alpha(Theme.onFill, 0.08)
                border.width: 1
                border.color: strip.room.scene.automaticChosen ? Theme.accent : Theme.alpha(Theme.onFill, 0.14)
            }
            contentItem: Label {
                text: "Auto"
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                color: Theme.onFill
                font.pixelSize: Theme.fontSmall
                font.weight: Font.DemiBold
            }
        }
        Repeater {
            model: strip.room.scene.stripTiles

            AbstractButton {
                id: thumbnail

                required property callRoomTile modelData

                objectName: "sourceThumbnail"
                width: strip.thumbnailWidth // qmllint disable unqualified
                height: width * 9 / 16
                text: thumbnail.modelData.label
                Accessible.name: thumbnail.modelData.label
                Accessible.selected: thumbnail.modelData.highlighted
                PlainToolTip {
                    visible: thumbnail.hovered
                    text: thumbnail.modelData.label
                }
                onClicked: strip.room.choose(thumbnail.modelData.key) // qmllint disable unqualified

                contentItem: CallRoomTileView {
                    room: strip.room // qmllint disable unqualified
                    tile: thumbnail.modelData
                    videoName: "thumbnailVideo"
                    radius: 7
                }
                background: null
            }
        }
        CameraOffTile {
            visible: strip.room.scene.hiddenCameraCount >= 1
            width: strip.thumbnailWidth
            height: width * 9 / 16
            room: strip.room
        }
    }
}
