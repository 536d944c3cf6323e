import QtQuick
import QtQuick.Controls
import ZelvoChat

// One person as an avatar beside the name and, when known, "@" and the pseudonym.
Row {
    id: identity

    property string name: ""
    property string pseudoLabel: ""
    property avatarPicture picture

    spacing: Theme.spacingMedium

    ProfileAvatar {
        anchors.verticalCenter: parent.verticalCenter
        size: 36
        picture: identity.picture
    }
    Column {
        anchors.verticalCenter: parent.verticalCenter
        spacing: 3
        Label {
            text: identity.name
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Label {
            visible: identity.pseudoLabel !== ""
            text: identity.pseudoLabel
            textFormat: Text.PlainText
            font.pixelSize: Theme.fontCaption
            opacity: 0.6
            maximumLineCount: 1
        }
    }
}
