import QtQuick
import ZelvoChat

// "Gestion des amis": the friends and the blocked accounts, read again at each showing.
PreferencesPane {
    id: pane

    Loader {
        objectName: "friendsManagement"
        width: pane.width
        Component.onCompleted: {
            if (pane.friendsManagement)
                setSource("FriendsManagementView.qml", {"model": pane.friendsManagement})
        }
    }
}
