import QtQuick
import QtQuick.Controls

// The pane of a group conversation, until the group screen lands.
Label {
    text: "Groupe"
}
