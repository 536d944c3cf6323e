import QtQuick
import QtQuick.Controls
import ZelvoChat

// The links to the conversation's private meeting notes, and the sheet of the one opened.
Column {
    id: links

    required property PrivateMeetingNotesLinksModel model

    visible: links.model.count > 0
    spacing: 5
    topPadding: 5
    bottomPadding: 5
    leftPadding: Theme.spacingLarge
    rightPadding: Theme.spacingLarge

    Repeater {
        model: links.model.count
        // Qt 6.4's linter reads this file's id as unknown inside the delegate, whose type has
        // required properties; it resolves at run time.
        delegate: ToolButton {
            required property int index
            objectName: "meetingNotesLink"
            text: links.model.linkLabel // qmllint disable unqualified
            font.pixelSize: Theme.fontSmall
            flat: true
            icon.source: "qrc:/zelvochat/icons/doc-text.svg"
            icon.width: 14
            icon.height: 14
            icon.color: palette.buttonText
            onClicked: links.model.open(index) // qmllint disable unqualified
        }
    }

    Dialog {
        objectName: "meetingNotesSheet"
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 420
        height: 300
        padding: Theme.spacingSection
        modal: true
        visible: links.model.showsSheet
        onClosed: links.model.close()

        Item {
            anchors.fill: parent
            Label {
                id: sheetTitle
                text: links.model.sheetTitle
                font.bold: true
                font.pixelSize: Theme.fontLarge
            }
            ScrollView {
                anchors.top: sheetTitle.bottom
                anchors.topMargin: Theme.spacingLarge
                anchors.bottom: closeButton.top
                anchors.bottomMargin: Theme.spacingLarge
                width: parent.width
                ScrollBar.vertical.policy: ScrollBar.AlwaysOn
                TextArea {
                    objectName: "meetingNotesText"
                    readOnly: true
                    selectByMouse: true
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    text: links.model.sheetText
                }
            }
            Button {
                id: closeButton
                anchors.bottom: parent.bottom
                text: links.model.closeLabel
                onClicked: links.model.close()
            }
        }
    }
}
