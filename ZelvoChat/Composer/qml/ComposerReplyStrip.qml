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
            visible: strip.bar.reply.photo !== null
            photo: strip.bar.reply.photo
            Layout.preferredWidth: 36
            Layout.preferredHeight: 32
        }
        Rectangle {
            visible: strip.bar.reply.photo === null
            Layout.preferredWidth: 27
            Layout.preferredHeight: 27
            radius: Theme.radiusSmall
            color: Theme.alpha(Theme.send, 0.14)
            Image {
                anchors.centerIn: parent
                width: 15
                height: 15
                source: strip.bar.reply.icon
                sourceSize.width: 15
                sourceSize.height: 15
                Accessible.ignored: true
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 3
            Accessible.role: Accessible.StaticText
            Accessible.name: strip.bar.reply.title + " " + strip.bar.reply.accessibleExcerpt
            Label {
                objectName: "replyTitle"
                Layout.fillWidth: true
                text: strip.bar.reply.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.weight: Font.DemiBold
            }
            Label {
                objectName: "replyExcerpt"
                Layout.fillWidth: true
                text: strip.bar.reply.excerpt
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
            enabled: strip.bar.reply.cancelEnabled
            icon.source: "qrc:/zelvochat/icons/xmark.svg"
            icon.width: 12
            icon.height: 12
            display: AbstractButton.IconOnly
            text: strip.bar.reply.cancelName
            Accessible.name: strip.bar.reply.cancelName
            onClicked: strip.bar.cancelReply()
        }
    }
}
