import QtQuick
import ZelvoChat

// The « Appel » window, apart from the workspace: the call while it rings, while it is placed and,
// in the classic mode, for its whole length (full screen too); or, titled « Appel de groupe », the
// invitation to a ringing group call. Its owner shows, raises and hides it; the close button asks
// the owner, which leaves a running call rather than closing over it.
Window {
    id: callWindow

    required property CallWindowHost host
    required property VideoCallViewModel call
    required property GroupCallInvitationModel invitation
    // The devices the room's controls offer on a right click; none: no menu.
    property CallDevicePreferences devices: null

    objectName: "call"
    // Its own window, not a dialog of the workspace: it may stand anywhere, above the others
    // while it rings and an ordinary window after.
    transientParent: null
    title: callWindow.host.showsGroupInvitation ? callWindow.invitation.windowTitle : "Appel"
    width: 680
    height: 480
    minimumWidth: callWindow.host.showsGroupInvitation ? 560 : 460
    minimumHeight: 340
    visible: false
    color: Theme.shade

    palette.window: Theme.window
    palette.windowText: Theme.windowText
    palette.base: Theme.base
    palette.text: Theme.text
    palette.button: Theme.button
    palette.buttonText: Theme.buttonText
    palette.highlight: Theme.highlight

    Component.onCompleted: callWindow.host.attach(callWindow)
    onClosing: event => event.accepted = callWindow.host.userClose()
    onWindowStateChanged: callWindow.host.windowStateChanged()

    // The room's « Plein écran » gives its source the whole screen in this window.
    readonly property bool stageFocused: callWindow.host.showsCall && callWindow.call.showsRoom
                                         && callWindow.call.room.scene.focused
    onStageFocusedChanged: {
        if (callWindow.visible)
            callWindow.visibility = callWindow.stageFocused ? Window.FullScreen : Window.Windowed;
    }

    Loader {
        anchors.fill: parent
        active: callWindow.host.showsCall
        sourceComponent: VideoCallView {
            model: callWindow.call // qmllint disable unqualified
            invitationOnly: !callWindow.host.classicVideo // qmllint disable unqualified
            devices: callWindow.devices // qmllint disable unqualified
        }
    }
    Loader {
        anchors.fill: parent
        active: callWindow.host.showsGroupInvitation && callWindow.invitation.shown
        sourceComponent: GroupCallInvitationView {
            model: callWindow.invitation // qmllint disable unqualified
        }
    }
}
