import QtQuick
import QtQuick.Controls
import ZelvoChat

// One link card: the site icon and the page title, the host and the path, on a rounded card at
// most 420 wide. A click opens the link, or the player in place for a video. Nothing shows until
// the card has its data.
Item {
    id: view

    property string link
    property date expiresAt
    property real maxWidth: 420

    signal openLink(string url)

    visible: cardModel.hasData
    implicitWidth: cardModel.hasData ? Math.min(view.maxWidth, 420) : 0
    implicitHeight: cardModel.hasData ? frame.height : 0
    width: implicitWidth
    height: implicitHeight

    MessageLinkCard {
        id: cardModel
        url: view.link
        expiresAt: view.expiresAt
        onOpenRequested: url => view.openLink(url)
    }

    Rectangle {
        id: frame
        objectName: "linkCard"
        width: view.width
        height: cardModel.playing ? player.height : rowColumn.implicitHeight + 14
        radius: 9
        clip: true
        color: Theme.alpha(Theme.neutral, 0.14)

        Column {
            id: rowColumn
            visible: !cardModel.playing
            x: 10
            y: 7
            width: frame.width - 20
            spacing: Theme.spacingTiny

            Row {
                spacing: 7
                width: parent.width
                LinkCardIcon {
                    card: cardModel
                    width: 20
                    height: 20
                    anchors.verticalCenter: parent.verticalCenter
                }
                Label {
                    objectName: "linkTitle"
                    width: parent.width - 27
                    text: cardModel.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: Theme.fontBody
                    font.weight: Font.DemiBold
                    font.underline: true
                }
            }
            Label {
                width: parent.width
                text: cardModel.hostLabel
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: Theme.fontCaption
                font.weight: Font.Medium
                opacity: 0.7
            }
            Label {
                width: parent.width
                text: cardModel.pathLabel
                textFormat: Text.PlainText
                wrapMode: Text.WrapAnywhere
                elide: Text.ElideRight
                maximumLineCount: 2
                font.pixelSize: Theme.fontCaption
                opacity: 0.7
            }
        }

        MouseArea {
            objectName: "linkCardButton"
            anchors.fill: rowColumn
            enabled: !cardModel.playing
            cursorShape: Qt.PointingHandCursor
            onClicked: cardModel.activate()
        }

        Column {
            id: player
            visible: cardModel.playing
            width: frame.width

            Loader {
                objectName: "linkPlayer"
                width: parent.width
                height: width * 9 / 16
                active: cardModel.playing
                source: "qrc:/ZelvoChat/LinkCardPlayer.qml"
                onLoaded: item.card = cardModel
            }
            Button {
                objectName: "closePlayer"
                x: 10
                text: "✕ " + cardModel.closeLabel
                onClicked: cardModel.closePlayer()
            }
            Item { width: 1; height: 10 }
        }
    }
}
