import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// Who the settings are of: the picture above the name in the panel's side column, beside it
// elsewhere, and what stands under the name (a pseudonym, a presence line).
GridLayout {
    id: block

    property string name: ""
    property avatarPicture avatar
    property Component detail: null
    // Drawn in place of the avatar (a group's picture); none: `avatar` at 52 points.
    property Component picture: null
    // In the side column: stacked and centred.
    property bool sidebar: false

    columns: sidebar ? 1 : 2
    columnSpacing: Theme.spacingLarge
    rowSpacing: 9
    Accessible.role: Accessible.StaticText
    Accessible.name: block.name

    ProfileAvatar {
        Layout.alignment: block.sidebar ? Qt.AlignHCenter : Qt.AlignVCenter
        visible: block.picture === null
        picture: block.avatar
        size: 52
    }
    Loader {
        Layout.alignment: block.sidebar ? Qt.AlignHCenter : Qt.AlignVCenter
        active: block.picture !== null
        visible: active
        sourceComponent: block.picture
    }
    ColumnLayout {
        Layout.fillWidth: true
        Layout.alignment: block.sidebar ? Qt.AlignHCenter : Qt.AlignVCenter
        spacing: Theme.spacingSmall
        Label {
            objectName: "conversationSettingsName"
            Layout.fillWidth: true
            text: block.name
            textFormat: Text.PlainText
            font.weight: Font.DemiBold
            font.pixelSize: Theme.fontBody
            horizontalAlignment: block.sidebar ? Text.AlignHCenter : Text.AlignLeft
            wrapMode: Text.Wrap
        }
        Loader {
            Layout.fillWidth: true
            active: block.detail !== null
            sourceComponent: block.detail
        }
    }
}
