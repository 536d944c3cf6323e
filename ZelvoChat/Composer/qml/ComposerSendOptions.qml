import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// The send button's options: the silent send, the next message's lifetime and scheduling, each
// only when the bar offers it.
Popup {
    id: options

    required property ChatComposerBarModel bar
    property bool showsLifetimes: false

    objectName: "sendOptions"
    padding: Theme.spacingSmall
    onClosed: showsLifetimes = false

    function choose(index: int) {
        close();
        bar.chooseLifetime(index);
    }

    ColumnLayout {
        spacing: 0
        ItemDelegate {
            objectName: "silentSend"
            visible: options.bar.sendOptions.showsSilentEntry
            Layout.fillWidth: true
            text: "Distribuer en silence"
            icon.source: "qrc:/zelvochat/icons/bell-slash.svg"
            onClicked: {
                options.close();
                options.bar.sendSilently();
            }
        }
        ItemDelegate {
            objectName: "nextLifetime"
            visible: options.bar.sendOptions.showsLifetimeMenu
            Layout.fillWidth: true
            text: "Durée du prochain envoi"
            icon.source: "qrc:/zelvochat/icons/timer.svg"
            onClicked: options.showsLifetimes = !options.showsLifetimes
        }
        Repeater {
            model: options.showsLifetimes && options.bar.sendOptions.showsLifetimeMenu ? options.bar.sendOptions.lifetimeChoices : []
            ItemDelegate {
                id: choice
                required property int index
                required property var modelData
                objectName: "lifetimeChoice"
                Layout.fillWidth: true
                leftPadding: 28
                text: modelData.name
                icon.source: modelData.icon
                // Qt 6.4's linter reads the popup's id as unknown inside the delegate; it resolves
                // at run time.
                onClicked: options.choose(index - 1) // qmllint disable unqualified
            }
        }
        ItemDelegate {
            objectName: "scheduleSend"
            visible: options.bar.sendOptions.showsScheduleEntry
            Layout.fillWidth: true
            text: "Programmer l’envoi…"
            icon.source: "qrc:/zelvochat/icons/clock.svg"
            onClicked: {
                options.close();
                options.bar.openSchedule();
            }
        }
    }
}
