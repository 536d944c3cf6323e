import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZelvoChat

// The strip over the field while the next message answers another: who is answered, the excerpt
// in plain text, and the button that cancels the reply.
Rectangle {
    id: strip

    required property ChatComposerBarModel bar

    objectName: "composerReplyPreview"
    implicitHeight: row.implicitHeight + 8
    radius: Theme.radiusLarge
    color: Theme.alpha(palette.text, 0.075)

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: Theme.spacing
        anchors.topMargin: Theme.spacingSmall
        anchors.bottomMargin: Theme.spacingSmall
        spacing: 9

        QuotedPhotoPreview {
            visible: strip.bar.replyPhoto !== null
            photo: strip.bar.replyPhoto
            Layout.preferredWidth: 36
            Layout.preferredHeight: 32
        }
        Rectangle {
            visible: strip.bar.replyPhoto === null
            Layout.preferredWidth: 27
            Layout.preferredHeight: 27
            radius: Theme.radiusSmall
            color: Theme.alpha(Theme.send, 0.14)
            Image {
                anchors.centerIn: parent
                width: 15
                height: 15
                source: strip.bar.replyIcon
                sourceSize.width: 15
                sourceSize.height: 15
                Accessible.ignored: true
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3
            Accessible.role: Accessible.StaticText
            Accessible.name: strip.bar.replyTitle + " " + strip.bar.replyAccessibleExcerpt
            Label {
                objectName: "replyTitle"
                Layout.fillWidth: true
                text: strip.bar.replyTitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.weight: Font.DemiBold
            }
            Label {
                objectName: "replyExcerpt"
                Layout.fillWidth: true
                text: strip.bar.replyExcerpt
                textFormat: Text.PlainText
                maximumLineCount: 2
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                opacity: 0.7
            }
        }
        ToolButton {
            objectName: "cancelReply"
            Layout.preferredWidth: 30
            Layout.preferredHeight: 30
            enabled: strip.bar.replyCancelEnabled
            icon.source: "qrc:/zelvochat/icons/xmark.svg"
            icon.width: 12
            icon.height: 12
            display: AbstractButton.IconOnly
            text: strip.bar.replyCancelName
            Accessible.name: strip.bar.replyCancelName
            onClicked: strip.bar.cancelReply()
        }
    }
}
