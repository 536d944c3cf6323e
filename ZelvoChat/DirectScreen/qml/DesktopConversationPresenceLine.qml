import QtQuick
import QtQuick.Controls
import ZelvoChat

// The line under the contact's name: the first status, the others in a popover, and the button
// that asks to join the contact's call. Of the three layouts it takes the first that fits its
// width; the model chooses from the widths measured here.
Item {
    id: line

    required property DesktopConversationPresence presence

    readonly property color accent: Theme.accentOn(line.palette.window)
    readonly property real statusWidth: statusMetrics.advanceWidth + (line.presence.first.symbol !== "" ? 16 : 0)
    readonly property real joinFullWidth: joinMetrics.advanceWidth + 18
    readonly property real fullWidth: statusWidth + (line.presence.joinOffered ? 8 + joinFullWidth : 0)
    readonly property real iconOnlyWidth: statusWidth + 8 + 14
    readonly property int layout: line.presence.layoutFor(width, fullWidth, iconOnlyWidth)

    visible: line.presence.shown
    implicitHeight: visible ? row.implicitHeight : 0

    function tintOf(status: presenceStatus): color {
        if (status.accent) return line.accent
        if (status.orange) return Theme.away
        return Theme.alpha(line.palette.windowText, 0.62)
    }

    TextMetrics {
        id: statusMetrics
        font.pixelSize: Theme.fontSmall
        text: line.presence.first.value
    }
    TextMetrics {
        id: joinMetrics
        font.pixelSize: Theme.fontSmall
        text: line.presence.joinText
    }

    Row {
        id: row
        width: line.width
        spacing: Theme.spacing
        clip: line.layout === 3

        AbstractButton {
            id: statusButton
            objectName: "presenceStatus"
            // A single status with nothing more to show is plain text in the wider layouts.
            readonly property bool opens: line.layout === 3 || line.presence.firstOpensDetails
            enabled: opens
            width: Math.min(implicitWidth, line.width - (joinButton.visible ? joinButton.width + row.spacing : 0))
            Accessible.description: opens ? line.presence.statusHint : ""
            ToolTip.visible: hovered && line.presence.first.hover !== ""
            ToolTip.text: line.presence.first.hover
            onClicked: line.presence.showingDetails = !line.presence.showingDetails
            contentItem: Row {
                spacing: Theme.spacingSmall
                Image {
                    visible: line.presence.first.symbol !== ""
                    anchors.verticalCenter: parent.verticalCenter
                    width: 12
                    height: 12
                    source: line.presence.first.icon
                    sourceSize.width: 12
                    sourceSize.height: 12
                }
                Label {
                    objectName: "presenceFirstText"
                    text: line.presence.first.value
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: Theme.fontSmall
                    color: line.tintOf(line.presence.first)
                }
            }

            Popup {
                id: popover
                objectName: "presencePopover"
                // The header sits at the top of the window: the popover opens below the status.
                y: statusButton.height + 6
                width: 295
                padding: Theme.spacingRoomy
                onClosed: line.presence.showingDetails = false
                Column {
                    spacing: Theme.spacingLarge
                    Repeater {
                        model: line.layout === 3 ? line.presence.statuses : line.presence.extras
                        delegate: Column {
                            id: entry
                            required property presenceStatus modelData
                            width: 295 - 28
                            spacing: 3
                            Label {
                                text: entry.modelData.id
                                textFormat: Text.PlainText
                                font.pixelSize: Theme.fontSmall
                                font.weight: Font.DemiBold
                                opacity: 0.62
                            }
                            TextEdit {
                                width: parent.width
                                readOnly: true
                                selectByMouse: true
                                wrapMode: TextEdit.Wrap
                                text: entry.modelData.fullText
                                textFormat: TextEdit.PlainText
                                font.pixelSize: Theme.fontBody
                                color: line.tintOf(entry.modelData) // qmllint disable unqualified
                            }
                        }
                    }
                    PresenceJoinButton {
                        objectName: "popoverJoin"
                        visible: line.presence.joinOffered
                        presence: line.presence
                        accent: line.accent
                        iconOnly: false
                    }
                }
            }
            Connections {
                target: line.presence
                function onShowingDetailsChanged() {
                    if (line.presence.showingDetails) popover.open()
                    else popover.close()
                }
            }
        }
        PresenceJoinButton {
            id: joinButton
            objectName: "presenceJoin"
            visible: line.presence.joinOffered
            presence: line.presence
            accent: line.accent
            iconOnly: line.layout !== 1
        }
    }
}
