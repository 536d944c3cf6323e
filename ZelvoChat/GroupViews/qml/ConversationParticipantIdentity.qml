import QtQuick
import QtQuick.Controls

// One person as an avatar beside the name and, when known, "@" and the pseudonym.
Row {
    id: identity

    property string name: ""
    property string pseudoLabel: ""
    property string imageSource: ""
    property string initials: ""

    spacing: 10

    ParticipantAvatar {
        anchors.verticalCenter: parent.verticalCenter
        diameter: 36
        imageSource: identity.imageSource
        initials: identity.initials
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
            font.pixelSize: 11
            opacity: 0.6
            maximumLineCount: 1
        }
    }
}
