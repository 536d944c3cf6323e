import QtQuick
import ZelvoChat

// What every pane of the preferences is given: the window's model, and the friends and blocked
// accounts for the friends pane (none without an account directory).
Column {
    property PreferencesModel preferences: null
    property FriendsManagementModel friendsManagement: null

    spacing: Theme.spacingMedium
    bottomPadding: Theme.spacingWide
}
