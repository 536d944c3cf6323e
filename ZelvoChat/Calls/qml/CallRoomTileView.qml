import QtQuick
import QtQuick.Controls
import QtMultimedia
import ZelvoChat

// One source of the room as a picture: the participant's video while it sends one, otherwise the
// person with the source's name; an invited guest not in the room yet as a dashed card. Its
// border takes the accent while the stage shows it.
Rectangle {
    id: tileView

    required property CallRoomViewModel room
    required property callRoomTile tile
    // The name the picture's output goes by, for the stage and the cells apart from thumbnails.
    property string videoName: "remoteVideo"
    property bool bordered: true
    // The capture button of a picture shown large; none on thumbnails.
    property CallScreenshots screenshots: null

    color: "black"
    radius: 6
    clip: true
    border.width: tileView.bordered ? (tileView.tile.highlighted ? 2 : 1) : 0
    border.color: tileView.tile.highlighted ? Theme.accent : Qt.rgba(1, 1, 1, 0.2)

    // Made only while the tile shows pictures: an output starts the media layer's device watching.
    Loader {
        anchors.fill: parent
        anchors.margins: tileView.border.width
        active: tileView.tile.showsVideo
        sourceComponent: VideoOutput {
            id: output

            // The identity this output was handed, kept for the hand-back when the tile goes.
            property string shownIdentity: ""
            // The stage keeps its output when another source takes it (a share after a camera):
            // the output is handed to the new one, or it would go on drawing the former.
            readonly property string tileIdentity: tileView.tile.identity // qmllint disable unqualified

            objectName: tileView.tile.isLocal ? "ownVideo" : tileView.videoName // qmllint disable unqualified
            fillMode: VideoOutput.PreserveAspectFit
            transform: Scale {
                origin.x: output.width / 2
                xScale: tileView.tile.mirrored ? -1 : 1 // qmllint disable unqualified
            }
            Component.onCompleted: {
                output.shownIdentity = tileView.tile.identity; // qmllint disable unqualified
                tileView.room.showVideoIn(output.shownIdentity, output); // qmllint disable unqualified
            }
            Component.onDestruction: tileView.room.stopVideoIn(output.shownIdentity, output) // qmllint disable unqualified
            onTileIdentityChanged: {
                if (output.shownIdentity === "" || output.shownIdentity === output.tileIdentity)
                    return;
                tileView.room.stopVideoIn(output.shownIdentity, output); // qmllint disable unqualified
                output.shownIdentity = output.tileIdentity;
                tileView.room.showVideoIn(output.shownIdentity, output); // qmllint disable unqualified
            }

            // At the top corner: the controls' capsule lies over the bottom of the stage.
            Loader {
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 6
                active: tileView.screenshots !== null && !tileView.tile.isLocal // qmllint disable unqualified
                sourceComponent: CallCaptureButton {
                    model: tileView.screenshots // qmllint disable unqualified
                    identity: tileView.tile.identity // qmllint disable unqualified
                }
            }
        }
    }
    // A shared screen's picture says whose it is: it carries no face to tell. At the top corner,
    // clear of the controls' capsule over the bottom of the stage.
    Rectangle {
        objectName: "screenTileBadge"
        visible: tileView.tile.isScreen && tileView.tile.showsVideo
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.margins: 6
        width: screenBadgeText.implicitWidth + 12
        height: screenBadgeText.implicitHeight + 6
        radius: 4
        color: Qt.rgba(0, 0, 0, 0.6)

        Label {
            id: screenBadgeText
            anchors.centerIn: parent
            text: tileView.tile.label
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 11
            font.weight: Font.DemiBold
        }
    }
    Column {
        visible: !tileView.tile.showsVideo
        anchors.centerIn: parent
        width: parent.width - 8
        spacing: 3

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(48, tileView.height / 3)
            height: width
            radius: width / 2
            color: Theme.avatarFill

            Image {
                anchors.centerIn: parent
                width: parent.width * 0.55
                height: width
                source: "qrc:/zelvochat/icons/person-fill.svg"
                sourceSize.width: width
                sourceSize.height: height
            }
        }
        Label {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: tileView.tile.label
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: "white"
            font.pixelSize: 11
            font.weight: Font.DemiBold
        }
        Label {
            visible: tileView.tile.invited
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "Invitation envoyée"
            textFormat: Text.PlainText
            color: Qt.rgba(1, 1, 1, 0.73)
            font.pixelSize: 10
        }
    }
    Accessible.name: tileView.tile.label
}
