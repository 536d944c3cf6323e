import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import ZelvoChat

// One conversation of the sidebar: the avatar with its badge, the title with the person's status
// and the small indicators, the preview line (or who is typing), and the trailing date, receipt,
// reaction and unread mark. Every choice comes from the model; titles, statuses, previews and
// handles come from peers and are shown as plain text only. Positioners rather than layouts keep
// a row cheap to build while the list scrolls.
AbstractButton {
    id: row

    required property string conversationId
    required property string title
    required property string titleLabel
    required property string statusMessage
    required property styledStatus styledStatus
    required property string preview
    required property inboxSticker sticker
    required property string typing
    required property string initials
    required property color avatarColor
    required property url avatarSource
    required property groupAvatarPicture groupAvatar
    required property bool showsGroupAvatar
    required property url badgeIcon
    required property color badgeColor
    required property string badgeText
    required property string overflow
    required property string overflowLabel
    required property string muted
    required property string unavailable
    required property string missedCall
    required property string carPlay
    required property bool selected
    required property bool showsSeparator
    required property bool inCall
    required property bool bold
    required property string date
    required property string receipt
    required property bool receiptRead
    required property string reaction
    required property string unreadText
    required property string unreadLabel
    required property bool markedUnread
    required property string absence
    required property string callbackLabel
    required property bool callbackOutgoing
    required property color callbackColor
    required property string absenceLabel
    required property string absenceTip
    // The label of the group the row opens ("Épinglées"), empty for none.
    required property string groupLabel

    // What the sticker thumbnail loads through.
    property InboxStickerLoader stickerLoader: null

    readonly property color ink: row.selected ? Theme.onFill : row.palette.windowText
    readonly property color teal: Theme.unread

    objectName: "conversationRow"
    text: row.title
    implicitHeight: 72 + topInset
    topInset: row.groupLabel !== "" ? 24 : 0
    hoverEnabled: true
    Accessible.role: Accessible.ListItem
    Accessible.name: row.titleLabel
    Accessible.selected: row.selected

    Text {
        objectName: "groupLabel"
        visible: row.groupLabel !== ""
        x: 4
        y: 7
        text: row.groupLabel
        textFormat: Text.PlainText
        color: row.palette.windowText
        opacity: 0.6
        font.pixelSize: Theme.fontCaption
        font.weight: Font.DemiBold
    }

    background: Rectangle {
        radius: Theme.radiusSmall
        color: row.selected ? Qt.rgba(0.025, 0.36, 0.72, 1)
                            : row.hovered ? Theme.alpha(Theme.neutral, 0.1) : "transparent"

        Rectangle {
            visible: row.showsSeparator
            x: 60 + 4
            width: parent.width - x - 4
            height: 1
            anchors.bottom: parent.bottom
            anchors.bottomMargin: -1
            color: row.palette.windowText
            opacity: 0.12
        }

        // A call in progress: the red bar on the leading edge.
        Rectangle {
            objectName: "activeCallMarker"
            visible: row.inCall
            x: -6
            anchors.verticalCenter: parent.verticalCenter
            width: 3
            height: 26
            radius: 1.5
            color: Theme.alert
            Accessible.role: Accessible.StaticText
            Accessible.name: "Appel en cours"
        }
    }

    contentItem: Item { // qmllint disable deferred-property-id
        Rectangle {
            id: avatar
            x: 4
            anchors.verticalCenter: parent.verticalCenter
            width: 48
            height: 48
            radius: 24
            color: row.showsGroupAvatar ? "transparent" : row.avatarColor

            Text {
                anchors.centerIn: parent
                visible: !row.showsGroupAvatar
                text: row.initials
                textFormat: Text.PlainText
                color: Theme.onFill
                font.pixelSize: Theme.fontTitle
                font.weight: Font.DemiBold
            }
            // The published photo over the letters; one that does not decode is transparent.
            Image {
                objectName: "avatarPhoto"
                anchors.fill: parent
                visible: status === Image.Ready
                source: row.avatarSource
                sourceSize.width: 96
                sourceSize.height: 96
                asynchronous: true
                cache: false
            }
            // A group: its image, else its members' avatars.
            GroupAvatar {
                objectName: "rowGroupAvatar"
                visible: row.showsGroupAvatar
                anchors.centerIn: parent
                picture: row.groupAvatar
            }

            Rectangle {
                id: badge
                objectName: "avatarBadge"
                visible: row.badgeText !== ""
                x: parent.width - width + 2
                y: parent.height - height + 2
                width: 19
                height: 19
                radius: 9.5
                color: row.badgeColor
                border.width: 1.5
                border.color: row.palette.window
                Accessible.role: Accessible.StaticText
                Accessible.name: row.badgeText
                ToolTip.visible: badgeHover.hovered
                ToolTip.text: row.badgeText
                ToolTip.delay: 400
                // The tooltip's text while it shows, for whoever checks what the user reads.
                readonly property string shownTip: ToolTip.visible ? ToolTip.text : ""

                IconImage {
                    anchors.centerIn: parent
                    source: row.badgeIcon
                    sourceSize.width: 10
                    sourceSize.height: 10
                    color: Theme.onFill
                }
                HoverHandler {
                    id: badgeHover
                    enabled: badge.visible
                }
            }
        }

        Column {
            id: trailing
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacingSmall
            anchors.top: parent.top
            anchors.topMargin: Theme.spacingLarge
            spacing: Theme.spacingSmall

            Text {
                anchors.right: parent.right
                text: row.date
                textFormat: Text.PlainText
                color: row.ink
                opacity: 0.6
                font.pixelSize: Theme.fontCaption
            }
            Row {
                anchors.right: parent.right
                spacing: Theme.spacingSmall
                visible: row.receipt !== "" || row.reaction !== ""
                Text {
                    visible: row.receipt !== ""
                    text: row.receipt
                    color: row.selected ? Theme.onFill : row.receiptRead ? Theme.receiptRead : row.ink
                    opacity: row.receiptRead ? 1 : 0.6
                    font.pixelSize: Theme.fontCaption
                }
                Text {
                    visible: row.reaction !== ""
                    text: row.reaction
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.fontBody
                    Accessible.role: Accessible.StaticText
                    Accessible.name: "Nouvelle réaction " + row.reaction
                }
            }
            Row {
                anchors.right: parent.right
                spacing: Theme.spacingCompact

                // The person's next absence: its first day, the whole range in its tooltip.
                Rectangle {
                    id: absenceCapsule
                    objectName: "upcomingAbsence"
                    visible: row.absence !== ""
                    anchors.verticalCenter: parent.verticalCenter
                    width: absenceLine.implicitWidth + 10
                    height: absenceLine.implicitHeight + 6
                    radius: height / 2
                    color: Theme.alpha(row.ink, 0.07)
                    Accessible.role: Accessible.StaticText
                    Accessible.name: row.absenceLabel
                    ToolTip.visible: absenceHover.hovered
                    ToolTip.text: row.absenceTip
                    ToolTip.delay: 400

                    Row {
                        id: absenceLine
                        anchors.centerIn: parent
                        spacing: Theme.spacingSmall
                        IconImage {
                            anchors.verticalCenter: parent.verticalCenter
                            source: absenceCapsule.visible ? "qrc:/zelvochat/icons/calendar.svg" : ""
                            sourceSize.width: 10
                            sourceSize.height: 10
                            color: row.ink
                            opacity: 0.6
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: row.absence
                            textFormat: Text.PlainText
                            color: row.ink
                            font.pixelSize: Theme.fontTiny
                        }
                    }
                    HoverHandler {
                        id: absenceHover
                        enabled: absenceCapsule.visible
                    }
                }
                Row {
                    objectName: "unreadMark"
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 5
                    visible: row.unreadText !== "" || row.markedUnread
                    Accessible.role: Accessible.StaticText
                    Accessible.name: row.unreadText !== "" ? row.unreadLabel : "Conversation marquée comme non lue"
                    Text {
                        visible: row.unreadText !== ""
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.unreadText
                        color: row.ink
                        font.pixelSize: Theme.fontCaption
                        font.weight: Font.DemiBold
                    }
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 9
                        height: 9
                        radius: 4.5
                        color: row.selected ? Theme.onFill : row.teal
                    }
                }
            }
        }

        Column {
            anchors.left: avatar.right
            anchors.leftMargin: Theme.spacingLarge
            anchors.right: trailing.left
            anchors.rightMargin: Theme.spacing
            anchors.verticalCenter: parent.verticalCenter
            spacing: 3

            Row {
                id: titleLine
                width: parent.width
                spacing: 5

                Text {
                    id: titleText
                    width: Math.min(implicitWidth, titleLine.width - notes.width - (notes.width > 0 ? 5 : 0))
                    text: row.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: row.ink
                    font.pixelSize: Theme.fontLarge
                    font.weight: row.bold ? Font.Bold : Font.DemiBold
                }
                Row {
                    id: notes
                    spacing: 5
                    anchors.verticalCenter: titleText.verticalCenter

                    Text {
                        objectName: "participantOverflow"
                        visible: row.overflow !== ""
                        text: row.overflow
                        color: row.ink
                        opacity: 0.6
                        font.pixelSize: Theme.fontCaption
                        font.weight: Font.DemiBold
                        Accessible.role: Accessible.StaticText
                        Accessible.name: row.overflowLabel
                    }
                    // A standing call-back request, tinted by its urgency.
                    CallbackDirectionIcon {
                        objectName: "callbackIndicator"
                        visible: row.callbackLabel !== ""
                        anchors.verticalCenter: parent.verticalCenter
                        outgoing: row.callbackOutgoing
                        size: 18
                        color: row.callbackColor
                        label: row.callbackLabel
                    }
                    IconImage {
                        objectName: "mutedIndicator"
                        visible: row.muted !== ""
                        source: visible ? "qrc:/zelvochat/icons/bell-slash.svg" : ""
                        sourceSize.width: 12
                        sourceSize.height: 12
                        color: row.ink
                        opacity: 0.6
                        Accessible.role: Accessible.StaticText
                        Accessible.name: row.muted
                    }
                    IconImage {
                        objectName: "unavailableIndicator"
                        visible: row.unavailable !== ""
                        source: visible ? "qrc:/zelvochat/icons/clock-fill.svg" : ""
                        sourceSize.width: 12
                        sourceSize.height: 12
                        color: Theme.unavailable
                        Accessible.role: Accessible.StaticText
                        Accessible.name: row.unavailable
                    }
                    IconImage {
                        objectName: "missedCallIndicator"
                        visible: row.missedCall !== ""
                        source: visible ? "qrc:/zelvochat/icons/phone-arrow-down-left.svg" : ""
                        sourceSize.width: 12
                        sourceSize.height: 12
                        color: row.selected ? Theme.onFill : Theme.alert
                        Accessible.role: Accessible.StaticText
                        Accessible.name: row.missedCall
                    }
                    IconImage {
                        objectName: "carPlayIndicator"
                        visible: row.carPlay !== ""
                        source: visible ? "qrc:/zelvochat/icons/car-fill.svg" : ""
                        sourceSize.width: 12
                        sourceSize.height: 12
                        color: row.selected ? Theme.onFill : row.teal
                        Accessible.role: Accessible.StaticText
                        Accessible.name: row.carPlay
                        ToolTip.visible: carPlayHover.hovered
                        ToolTip.text: row.carPlay
                        HoverHandler {
                            id: carPlayHover
                        }
                    }
                }
            }
            // The person's own styles, drawn as formats of the text, never read as markup.
            StatusMessageText {
                objectName: "statusMessage"
                visible: row.statusMessage !== ""
                width: parent.width
                height: implicitHeight
                message: row.styledStatus
                accent: row.selected ? Theme.onFill : row.teal
                dark: Theme.dark
                pixelSize: 12
            }
            // The line, with a sticker's thumbnail at its end (or alone at its start).
            Row {
                objectName: "previewLine"
                visible: row.typing === "" && (row.preview !== "" || row.sticker.placeholder !== "")
                width: parent.width
                spacing: Theme.spacingCompact

                // A sticker follows the text's end: the text takes its one-line width, at most what
                // the thumbnail leaves. Measured apart, since a wrapping text's own implicit width
                // moves with the width it is given.
                TextMetrics {
                    id: previewMetrics
                    font: previewText.font
                    text: stickerFrame.visible ? row.preview : ""
                }
                Text {
                    id: previewText
                    visible: row.preview !== ""
                    anchors.verticalCenter: parent.verticalCenter
                    width: stickerFrame.visible ? Math.min(Math.ceil(previewMetrics.advanceWidth) + 1,
                                                           parent.width - stickerFrame.width - 6)
                                                : parent.width
                    text: row.preview
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    wrapMode: Text.Wrap
                    maximumLineCount: row.statusMessage !== "" || row.sticker.placeholder !== "" ? 1 : 2
                    color: row.ink
                    opacity: row.bold ? 1 : 0.7
                    font.pixelSize: Theme.fontBody
                    font.weight: row.bold ? Font.DemiBold : Font.Normal
                }
                Item {
                    id: stickerFrame
                    visible: row.sticker.placeholder !== ""
                    width: 34
                    height: 31
                    Accessible.role: Accessible.Graphic
                    Accessible.name: "Autocollant"

                    // The sticker's picture once there; its stand-in until then.
                    InboxStickerThumbnail {
                        id: stickerThumbnail
                        objectName: "stickerThumbnail"
                        anchors.fill: parent
                        loader: row.stickerLoader
                        sticker: row.sticker
                    }
                    Text {
                        objectName: "stickerPlaceholder"
                        anchors.centerIn: parent
                        visible: !stickerThumbnail.hasImage
                        text: row.sticker.placeholder
                        textFormat: Text.PlainText
                        font.pixelSize: 18
                    }
                }
            }
            Rectangle {
                objectName: "typingCapsule"
                visible: row.typing !== ""
                width: Math.min(parent.width, typingText.implicitWidth + typingText.x + 8)
                height: typingText.implicitHeight + 6
                radius: height / 2
                color: Theme.alpha(Theme.neutral, 0.16)
                Accessible.role: Accessible.StaticText
                Accessible.name: row.typing

                // The figure rises above the capsule, at its leading edge.
                TypingBounceIndicator {
                    objectName: "typingFigure"
                    x: 7
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 1
                    width: implicitWidth
                    height: implicitHeight
                    size: 11
                    // Only a row that shows someone typing follows the leap.
                    animated: row.typing !== ""
                    Accessible.ignored: true
                }
                Text {
                    id: typingText
                    anchors.verticalCenter: parent.verticalCenter
                    x: 11 * 1.65 + 12
                    width: parent.width - x - 8
                    text: row.typing
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: row.ink
                    opacity: 0.7
                    font.pixelSize: Theme.fontSmall
                }
            }
        }
    }
}
