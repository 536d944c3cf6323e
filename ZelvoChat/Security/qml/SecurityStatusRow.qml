import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import ZelvoChat

// One rated line: the level's symbol in its tint, the title, the detail on the trailing side
// (both wrap), and a chevron where the row opens something. Read as one element: its two texts.
Item {
    id: row

    property string title: ""
    property string detail: ""
    // 1 (critical) to 5 (optimal).
    property int level: 3
    property bool opensDetails: false

    implicitWidth: 320
    implicitHeight: Math.max(titleText.implicitHeight, detailText.implicitHeight)
    Accessible.role: Accessible.StaticText
    Accessible.name: row.title + ", " + row.detail

    ConversationSecurityControl {
        id: style
        level: row.level
        dark: row.palette.window.hslLightness < 0.5
    }
    IconImage {
        id: symbol
        objectName: "securityRowSymbol"
        anchors.left: parent.left
        anchors.verticalCenter: titleText.verticalCenter
        width: 18
        height: 18
        sourceSize.width: 18
        sourceSize.height: 18
        source: style.symbol
        color: style.tint
        Accessible.ignored: true
    }
    Label {
        id: titleText
        objectName: "securityRowTitle"
        anchors.left: symbol.right
        anchors.leftMargin: Theme.spacing
        width: Math.min(implicitWidth, (row.width - 26) / 2)
        text: row.title
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        Accessible.ignored: true
    }
    Label {
        id: detailText
        objectName: "securityRowDetail"
        anchors.left: titleText.right
        anchors.leftMargin: 4 + 8
        anchors.right: chevron.visible ? chevron.left : parent.right
        anchors.rightMargin: chevron.visible ? Theme.spacing : 0
        anchors.top: titleText.top
        text: row.detail
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignRight
        opacity: 0.7
        Accessible.ignored: true
    }
    IconImage {
        id: chevron
        objectName: "securityRowChevron"
        visible: row.opensDetails
        anchors.right: parent.right
        anchors.verticalCenter: titleText.verticalCenter
        width: 10
        height: 10
        sourceSize.width: 10
        sourceSize.height: 10
        // Loaded only where shown: a large group's sheet draws hundreds of rows.
        source: row.opensDetails ? "qrc:/zelvochat/icons/chevron-right.svg" : ""
        color: row.palette.windowText
        opacity: 0.6
        Accessible.ignored: true
    }
}
