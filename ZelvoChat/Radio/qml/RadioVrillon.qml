import QtQuick
import QtQuick.Controls
import ZelvoChat

// The radio card of the empty detail area: the station's logo, a joke line, the button and the
// status under it ("Connexion au direct…", or why the stream stopped).
Rectangle {
    id: card

    required property RadioPlayback radio

    width: Math.min(390, implicitWidth)
    implicitWidth: column.implicitWidth + 40
    implicitHeight: column.implicitHeight + 40
    radius: 20
    color: Theme.base
    visible: radio.offered

    Column {
        id: column
        anchors.centerIn: parent
        width: Math.min(350, Math.max(logo.width, joke.implicitWidth, button.implicitWidth))
        spacing: 13

        Image {
            id: logo
            anchors.horizontalCenter: parent.horizontalCenter
            width: 238
            height: 96
            source: "qrc:/zelvochat/icons/radio-vrillon-logo.svg"
            sourceSize.width: 476
            sourceSize.height: 192
            fillMode: Image.PreserveAspectFit
            Accessible.ignored: true
        }
        Label {
            id: joke
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: card.radio.joke
            font.pixelSize: Theme.fontCaption
            font.weight: Font.Medium
            color: Theme.text
            opacity: 0.7
        }
        Column {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 5
            Button {
                id: button
                objectName: "radioButton"
                anchors.horizontalCenter: parent.horizontalCenter
                highlighted: true
                enabled: card.radio.available
                text: card.radio.buttonText
                Accessible.description: "Radio Vrillon"
                onClicked: card.radio.toggle()
            }
            Label {
                objectName: "radioStatus"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: text.length > 0
                text: card.radio.statusText
                font.pixelSize: Theme.fontCaption
                color: Theme.text
            opacity: 0.7
            }
        }
    }
}
