import QtQuick
import QtQuick.Controls
import ZelvoChat

// The red hang-up button of a running call: a round call control with a white symbol. A click
// hangs up; in a call of more than two, a right click opens the two explicit ways out: ending the
// call for everyone (its administrator only) and leaving while it goes on for the others.
CallIconButtonStyle {
    id: hangup

    required property VideoCallViewModel model

    objectName: "callHangupButton"
    fill: Theme.danger
    ink: Theme.onFill
    text: hangup.model.hangupTitle
    icon.source: "qrc:/zelvochat/icons/phone-fill.svg"
    ToolTip.text: hangup.model.hangupHelp
    onClicked: hangup.model.hangUp(false)

    // The right click is caught on an item of its own: a handler on the button itself makes the
    // button take every mouse button, and a right click then reached it as a click and hung up.
    Item {
        anchors.fill: parent

        TapHandler {
            acceptedButtons: Qt.RightButton
            enabled: hangup.model.showsHangupMenu
            onTapped: menu.popup()
        }
    }

    Menu {
        id: menu

        objectName: "callHangupMenu"

        MenuItem {
            objectName: "endForEveryoneItem"
            visible: hangup.model.offersEndForEveryone
            height: visible ? implicitHeight : 0
            text: "Terminer l’appel pour tous"
            icon.source: "qrc:/zelvochat/icons/phone-fill.svg"
            Accessible.name: text
            onTriggered: hangup.model.hangUp(false)
        }
        MenuItem {
            objectName: "leaveOnlyItem"
            text: "Quitter en laissant l’appel actif"
            icon.source: "qrc:/zelvochat/icons/rectangle-portrait-and-arrow-right.svg"
            Accessible.name: text
            onTriggered: hangup.model.hangUp(true)
        }
    }
}
