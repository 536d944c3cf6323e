import QtQuick
import QtQuick.Controls
import ZelvoChat

// In place of the conversation of a group not accepted yet: the relay-update notice, then the
// invitation with its two answers.
Column {
    id: notice

    required property GroupConversationInvitation invitation

    spacing: Theme.spacingMedium

    Image {
        anchors.horizontalCenter: parent.horizontalCenter
        source: notice.invitation.noticeIcon
        sourceSize.width: 44
        sourceSize.height: 44
        opacity: 0.55
    }
    Label {
        objectName: "groupNoticeTitle"
        anchors.horizontalCenter: parent.horizontalCenter
        text: notice.invitation.noticeTitle
        textFormat: Text.PlainText
        font.bold: true
        font.pixelSize: Theme.fontTitle
    }
    Label {
        objectName: "groupNoticeDescription"
        width: Math.min(implicitWidth, 380)
        anchors.horizontalCenter: parent.horizontalCenter
        text: notice.invitation.noticeDescription
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        opacity: 0.7
    }
    Item {
        width: 1
        height: 8
    }
    Label {
        objectName: "groupInvitation"
        width: Math.min(implicitWidth, 380)
        anchors.horizontalCenter: parent.horizontalCenter
        // The title is a member's text: plain text.
        text: notice.invitation.invitationText
        textFormat: Text.PlainText
        elide: Text.ElideMiddle
        horizontalAlignment: Text.AlignHCenter
    }
    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: Theme.spacing
        Button {
            objectName: "declineGroupInvitation"
            text: "Refuser"
            enabled: !notice.invitation.answeringInvitation
            onClicked: notice.invitation.answerInvitation(false)
        }
        Button {
            objectName: "acceptGroupInvitation"
            text: "Accepter"
            highlighted: true
            enabled: !notice.invitation.answeringInvitation
            onClicked: notice.invitation.answerInvitation(true)
        }
    }
}
