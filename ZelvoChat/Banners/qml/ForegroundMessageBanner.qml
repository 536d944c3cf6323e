import QtQuick
import QtQuick.Controls
import ZelvoChat

// The in-app card of a message that arrived while the application is in front. Every decision
// (what follows the pointer, which release dismisses or expands, when it leaves on its own) is
// the model's; this file lays the card out and reports the pointer.
Item {
    id: banner

    required property ForegroundMessageBannerModel model
    // The application's accent: the window's highlight colour.
    readonly property color accent: palette.highlight

    visible: model.shown
    implicitWidth: 390
    implicitHeight: card.height + 6

    // The card comes in once it is on screen: on the next turn of the loop, after its first layout.
    onVisibleChanged: if (visible) arrival.restart()
    Component.onCompleted: if (visible) arrival.restart()

    Timer {
        id: arrival
        interval: 0
        onTriggered: banner.model.arrive()
    }

    Item {
        id: card
        objectName: "bannerCard"
        width: banner.width
        height: Math.max(row.implicitHeight, 44)
        opacity: banner.model.opacity

        transform: [
            Scale {
                origin.x: card.width / 2
                origin.y: card.height
                xScale: banner.model.scale
                yScale: banner.model.scale
                Behavior on xScale { NumberAnimation { duration: banner.model.reduceMotion ? 120 : 350; easing.type: Easing.OutBack } }
                Behavior on yScale { NumberAnimation { duration: banner.model.reduceMotion ? 120 : 350; easing.type: Easing.OutBack } }
            },
            Translate {
                x: banner.model.offsetX
                y: banner.model.offsetY
                // Only the entrance and the return to place move on their own; a drag follows at once.
                Behavior on y {
                    enabled: !pointer.pressed
                    NumberAnimation { duration: banner.model.reduceMotion ? 0 : 350; easing.type: Easing.OutBack }
                }
            }
        ]
        Behavior on opacity { NumberAnimation { duration: banner.model.reduceMotion ? 120 : 250 } }
        Behavior on height { NumberAnimation { duration: banner.model.reduceMotion ? 0 : 180; easing.type: Easing.InOutQuad } }

        // The shadow: black at 0.2, 3 points down.
        Rectangle {
            anchors.fill: parent
            anchors.topMargin: 3
            anchors.bottomMargin: -3
            radius: banner.model.cornerRadius
            color: Theme.alpha(Theme.shade, 0.2)
            opacity: 0.5
        }
        Rectangle {
            anchors.fill: parent
            radius: banner.model.cornerRadius
            color: palette.base
        }
        Rectangle {
            anchors.fill: parent
            radius: banner.model.cornerRadius
            color: Theme.alpha(banner.accent, 0.12)
            border.width: 1
            border.color: Theme.alpha(banner.accent, 0.23)
        }

        // The whole card opens the conversation on a click and follows a drag.
        MouseArea {
            id: pointer
            objectName: "bannerOpen"
            anchors.fill: parent
            property point pressedAt
            cursorShape: Qt.PointingHandCursor
            Accessible.role: Accessible.Button
            Accessible.name: banner.model.title
            Accessible.description: banner.model.openHint
            Accessible.onPressAction: banner.model.open()
            Accessible.onToggleAction: banner.model.toggleExpanded()
            onPressed: mouse => pressedAt = Qt.point(mouse.x, mouse.y)
            onPositionChanged: mouse => banner.model.drag(mouse.x - pressedAt.x, mouse.y - pressedAt.y)
            onReleased: mouse => {
                if (!banner.model.release(mouse.x - pressedAt.x, mouse.y - pressedAt.y))
                    banner.model.open()
            }
        }

        // The named action that shows more or less of the preview: Qt Quick offers no named
        // actions on an item, so assistive technologies find it as a button of its own, by its name.
        Item {
            objectName: "bannerExpand"
            anchors.fill: parent
            activeFocusOnTab: true
            Accessible.role: Accessible.Button
            Accessible.name: banner.model.expandActionName
            Accessible.onPressAction: banner.model.toggleExpanded()
            Keys.onSpacePressed: banner.model.toggleExpanded()
        }

        Row {
            id: row
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter

            Row {
                spacing: 9
                leftPadding: Theme.spacingMedium
                rightPadding: Theme.spacingSmall
                topPadding: 7
                bottomPadding: 7
                width: row.width - close.width
                anchors.verticalCenter: parent.verticalCenter

                // The sender's avatar, or the initials of the title without one.
                ProfileAvatar {
                    objectName: "bannerAvatar"
                    anchors.verticalCenter: parent.verticalCenter
                    picture: banner.model.avatar
                    size: 32
                }
                Column {
                    spacing: 1
                    width: parent.width - 32 - 9 - 14
                    anchors.verticalCenter: parent.verticalCenter
                    Label {
                        objectName: "bannerTitle"
                        width: parent.width
                        text: banner.model.title
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.fontBody
                        font.weight: Font.DemiBold
                        maximumLineCount: 1
                        elide: Text.ElideRight
                    }
                    Label {
                        objectName: "bannerBody"
                        width: parent.width
                        text: banner.model.body
                        textFormat: Text.PlainText
                        font.pixelSize: Theme.fontBody
                        opacity: 0.7
                        wrapMode: Text.Wrap
                        maximumLineCount: banner.model.previewLines
                        elide: Text.ElideRight
                    }
                }
            }
            ToolButton {
                id: close
                objectName: "bannerClose"
                width: 44
                height: 44
                anchors.verticalCenter: parent.verticalCenter
                display: AbstractButton.IconOnly
                text: banner.model.closeTitle
                icon.source: "qrc:/zelvochat/icons/xmark.svg"
                icon.width: 11
                icon.height: 11
                opacity: 0.7
                Accessible.name: text
                onClicked: banner.model.dismiss()
            }
        }
    }
}
