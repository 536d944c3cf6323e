import QtQuick
import QtQuick.Controls
import ZelvoChat

// The settings of a group conversation: the management panel and the alert "Durée des messages"
// for a lifetime that could not be read or changed.
Item {
    id: panel

    required property GroupSettingsPanelModel model

    implicitWidth: 460
    implicitHeight: 540

    GroupManagementView {
        anchors.fill: parent
        model: panel.model.management
        security: panel.model.security
        sounds: panel.model.sounds
        notifications: panel.model.notifications
        organization: panel.model.organization
    }

    Dialog {
        objectName: "groupDurationAlert"
        anchors.centerIn: parent
        width: 360
        modal: true
        // Opened and closed by the model's state; a binding of visible would break at the first close.
        readonly property bool wanted: panel.model.showsAlert
        onWantedChanged: wanted ? open() : close()
        title: "Durée des messages"
        standardButtons: Dialog.Ok
        onAccepted: panel.model.dismissAlert()
        onRejected: panel.model.dismissAlert()
        Label {
            width: parent.width
            text: panel.model.alertText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
        }
    }
}
