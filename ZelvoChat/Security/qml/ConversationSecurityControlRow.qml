import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import ZelvoChat

// A conversation's security in its settings panel: « Sécurité de la conversation », the level's
// symbol in its tint and its word, and a chevron; it opens the security details. One element for
// accessibility, read as its title and its word.
Item {
    id: row

    required property ConversationSecurityControl security
    signal clicked()

    objectName: "conversation-security"
    implicitWidth: 320
    implicitHeight: Math.max(38, title.implicitHeight + 8)
    Accessible.role: Accessible.Button
    Accessible.name: row.security.title
    Accessible.description: row.security.label
    onClicked: row.security.open()

    // The level's tint in this view's colour scheme.
    ConversationSecurityControl {
        id: style
        level: row.security.level
        dark: row.palette.window.hslLightness < 0.5
    }

    Rectangle {
        anchors.fill: parent
        radius: Theme.radiusTiny
        color: area.containsMouse ? Theme.alpha(Theme.neutral, 0.12) : "transparent"
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: row.clicked()
    }
    IconImage {
        id: symbol
        anchors.left: parent.left
        anchors.leftMargin: 11
        anchors.verticalCenter: parent.verticalCenter
        width: 19
        height: 17
        sourceSize.width: 17
        sourceSize.height: 17
        source: row.security.symbol
        color: style.tint
        Accessible.ignored: true
    }
    Label {
        id: title
        anchors.left: symbol.right
        anchors.leftMargin: Theme.spacing
        anchors.right: value.left
        anchors.rightMargin: Theme.spacing
        anchors.verticalCenter: parent.verticalCenter
        text: row.security.title
        textFormat: Text.PlainText
        elide: Text.ElideRight
        Accessible.ignored: true
    }
    Label {
        id: value
        objectName: "conversationSecurityValue"
        anchors.right: chevron.left
        anchors.rightMargin: Theme.spacingCompact
        anchors.verticalCenter: parent.verticalCenter
        text: row.security.label
        textFormat: Text.PlainText
        opacity: 0.7
        font.pixelSize: Theme.fontCaption
        Accessible.ignored: true
    }
    IconImage {
        id: chevron
        anchors.right: parent.right
        anchors.rightMargin: 11
        anchors.verticalCenter: parent.verticalCenter
        width: 10
        height: 10
        sourceSize.width: 10
        sourceSize.height: 10
        source: "qrc:/zelvochat/icons/chevron-right.svg"
        color: row.palette.windowText
        opacity: 0.6
        Accessible.ignored: true
    }
}
