import QtQuick
import ZelvoChat

// What every pane of the preferences is given: the window's model, the friends and blocked
// accounts for the friends pane (none without an account directory), and the application's
// permissions checklist for « Autorisations » (none where the application made none).
Column {
    property PreferencesModel preferences: null
    property FriendsManagementModel friendsManagement: null
    property ApplicationPermissionsView permissions: null

    spacing: Theme.spacingMedium
    bottomPadding: Theme.spacingWide
}
