import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// « Absences prévues »: the days a person planned to be away, scrolled sideways, with paging
// buttons while they do not all fit. Nothing at all without a day to show.
ColumnLayout {
    id: strip
    required property ProfileAbsenceCalendarModel model

    objectName: "profile-absence-calendar"
    visible: strip.model.shown
    spacing: 5

    // Moves a page of days in `direction`, sliding there in a fifth of a second unless the user
    // asked for less motion.
    function page(direction) {
        const current = Math.max(0, days.indexAt(days.contentX + 1, days.height / 2))
        const from = days.contentX
        slide.stop()
        days.positionViewAtIndex(strip.model.pageTarget(current, days.width, direction), ListView.Beginning)
        if (!strip.model.animatesPaging || days.contentX === from) return
        slide.to = days.contentX
        days.contentX = from
        slide.start()
    }

    NumberAnimation {
        id: slide
        target: days
        property: "contentX"
        duration: 200
        easing.type: Easing.OutCubic
    }

    readonly property bool hiddenBefore: days.contentX > days.originX + 1
    readonly property bool hiddenAfter: days.width > 0 && days.contentX + days.width < days.originX + days.contentWidth - 1

    RowLayout {
        Layout.fillWidth: true
        Layout.leftMargin: strip.model.horizontalInset
        Layout.rightMargin: strip.model.horizontalInset
        Layout.minimumHeight: 28
        spacing: Theme.spacingSmall
        IconImage {
            source: "qrc:/zelvochat/icons/calendar.svg"
            sourceSize.width: 12
            sourceSize.height: 12
            color: Theme.accent
        }
        Label {
            text: "Absences prévues"
            font.pixelSize: Theme.fontCaption
            font.weight: Font.DemiBold
            opacity: 0.7
            Accessible.role: Accessible.Heading
        }
        Item { Layout.fillWidth: true }
        Repeater {
            model: strip.hiddenBefore || strip.hiddenAfter ? 2 : 0
            delegate: ToolButton {
                required property int index
                objectName: index === 0 ? "absencePagePrevious" : "absencePageNext"
                implicitWidth: 28
                implicitHeight: 28
                enabled: index === 0 ? strip.hiddenBefore : strip.hiddenAfter // qmllint disable unqualified
                opacity: enabled ? 1 : 0.4
                icon.source: index === 0 ? "qrc:/zelvochat/icons/chevron-left.svg" : "qrc:/zelvochat/icons/chevron-right.svg"
                icon.color: Theme.accent
                display: AbstractButton.IconOnly
                Accessible.name: index === 0 ? "Voir les dates précédentes" : "Voir les dates suivantes"
                ToolTip.visible: hovered
                ToolTip.text: Accessible.name
                onClicked: strip.page(index === 0 ? -1 : 1) // qmllint disable unqualified
            }
        }
    }

    ListView {
        id: days
        objectName: "absenceStripDays"
        Layout.fillWidth: true
        Layout.leftMargin: strip.model.horizontalInset
        Layout.rightMargin: strip.model.horizontalInset
        Layout.bottomMargin: strip.model.bottomInset
        Layout.preferredHeight: 66
        orientation: ListView.Horizontal
        spacing: Theme.spacingCompact
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: strip.model.days
        ScrollBar.horizontal: ScrollBar { policy: ScrollBar.AsNeeded }
        delegate: Row {
            id: item
            required property absenceStripDay modelData
            required property int index
            spacing: Theme.spacingCompact
            // A new month: its name and year, with a rule before it.
            Item {
                visible: item.modelData.separator !== ""
                width: visible ? separatorText.implicitWidth + 7 : 0
                height: 62
                Accessible.ignored: true
                Rectangle {
                    width: 1
                    height: parent.height
                    color: Theme.windowText
                    opacity: 0.15
                }
                Label {
                    id: separatorText
                    x: 7
                    y: 4
                    text: item.modelData.separator
                    font.pixelSize: Theme.fontTiny
                    opacity: 0.6
                }
            }
            Rectangle {
                objectName: "absenceStripDay"
                width: Math.max(strip.model.days.length === 1 ? 76 : 49, cell.implicitWidth + 12) // qmllint disable unqualified
                height: Math.max(62, cell.implicitHeight + 10)
                radius: Theme.radiusSmall
                color: item.modelData.half === ""
                       ? Theme.alpha(Theme.windowText, 0.065)
                       : Theme.alpha(Theme.accent, 0.12)
                Accessible.role: Accessible.StaticText
                Accessible.name: item.modelData.label
                ToolTip.visible: dayHover.hovered
                ToolTip.text: item.modelData.label
                HoverHandler { id: dayHover }
                Column {
                    id: cell
                    anchors.centerIn: parent
                    spacing: 1
                    Label {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: item.modelData.weekday
                        font.pixelSize: Theme.fontTiny
                        font.weight: Font.DemiBold
                        color: Theme.accent
                    }
                    Label {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: item.modelData.number
                        font.pixelSize: Theme.fontBody
                        font.weight: Font.DemiBold
                    }
                    Label {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: item.modelData.month
                        font.pixelSize: Theme.fontTiny
                        opacity: 0.6
                    }
                    Label {
                        anchors.horizontalCenter: parent.horizontalCenter
                        visible: item.modelData.half !== ""
                        text: item.modelData.half
                        font.pixelSize: Theme.fontTiny
                        color: Theme.accent
                    }
                }
            }
        }
    }
}
