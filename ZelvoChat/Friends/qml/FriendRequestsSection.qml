pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// The friend requests waiting for this account: a plain section of the friends window, or the
// highlighted card of the rail's popover; a failed answer shows in the alert "ZelvoQuest". The
// rows come and go with the directory's data: a positioner holds them, not a layout.
Column {
    id: section

    required property FriendRequestsSectionModel model

    visible: !model.showsNothing
    spacing: Theme.spacing

    Label {
        visible: section.model.showsList
        text: "ZelvoQuests"
        font.bold: true
    }
    Label {
        visible: section.model.showsEmptyText
        text: "Aucune demande reçue."
        opacity: 0.6
    }

    Rectangle {
        visible: section.model.showsCard
        width: section.width
        height: card.implicitHeight + 20
        radius: Theme.radius
        color: section.model.cardFill

        Column {
            id: card
            x: 10
            y: 10
            width: parent.width - 20
            spacing: Theme.spacing
            Label {
                text: "ZelvoQuests"
                font.bold: true
                color: section.model.accent
            }
            ScrollView {
                width: card.width
                height: section.model.cardListHeight
                clip: true
                ListView {
                    model: section.model.showsCard ? section.model : null
                    spacing: Theme.spacing
                    delegate: requestRow
                }
            }
        }
    }

    Repeater {
        model: section.model.showsList ? section.model : null
        delegate: requestRow
    }

    Component {
        id: requestRow
        RowLayout {
            id: row
            required property int index
            required property string title
            required property string subtitle
            required property string acceptLabel
            required property string refuseLabel
            required property bool answerable

            width: section.width - (section.model.showsCard ? 20 : 0)
            spacing: section.model.compact ? Theme.spacing : Theme.spacingLarge
            ColumnLayout {
                Layout.fillWidth: true
                spacing: Theme.spacingTiny
                Label {
                    Layout.fillWidth: true
                    text: row.title
                    textFormat: Text.PlainText
                    font.bold: true
                    elide: Text.ElideRight
                }
                Label {
                    visible: row.subtitle !== ""
                    Layout.fillWidth: true
                    text: row.subtitle
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.fontCaption
                    opacity: 0.6
                    elide: Text.ElideRight
                }
            }
            Button {
                objectName: "refuseRequest"
                text: section.model.compact ? "✕" : "Refuser"
                enabled: row.answerable
                Accessible.name: row.refuseLabel
                ToolTip.visible: hovered
                ToolTip.text: "Refuser"
                onClicked: section.model.refuse(row.index)
            }
            Button {
                objectName: "acceptRequest"
                text: section.model.compact ? "✓" : "Accepter"
                highlighted: true
                enabled: row.answerable
                Accessible.name: row.acceptLabel
                ToolTip.visible: hovered
                ToolTip.text: "Accepter"
                onClicked: section.model.accept(row.index)
            }
        }
    }

    Dialog {
        objectName: "friendRequestAlert"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        visible: section.model.error !== ""
        title: "ZelvoQuest"
        standardButtons: Dialog.Ok
        onClosed: section.model.dismissError()
        Label {
            text: section.model.error
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
        }
    }
}
